// Locations and venues, and the live locations a bot edits or stops.
#include <optional>

#include "bad_request.hpp"
#include "edits.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

// A coordinate: a finite number within [-limit, limit].
Result<double> coordinate(const Call& call, std::string_view name, double limit) {
  // Call::real has already refused empty text, "nan" and "inf", so the range test below only sees
  // finite numbers.
  auto [value, err] = call.real(name);
  if (err) {
    return {0, err};
  }
  // Both ends belong to the range: with limit 90, 90 and -90 pass and 90.5 is refused. The cast to
  // int makes the message say 90 rather than 90.000000.
  if (value < -limit || value > limit) {
    const std::string bound = std::to_string(static_cast<int>(limit));
    return {0, fieldError(name, "must be from -" + bound + " to " + bound)};
  }
  return {value, {}};
}

struct Point {
  double latitude = 0, longitude = 0;
};

Result<Point> readPoint(const Call& call) {
  // Latitude is read first, so its error is the one reported when both coordinates are wrong.
  auto [latitude, lat_err] = coordinate(call, "latitude", 90);
  if (lat_err) {
    return {{}, lat_err};
  }
  auto [longitude, long_err] = coordinate(call, "longitude", 180);
  if (long_err) {
    return {{}, long_err};
  }
  return {{latitude, longitude}, {}};
}

void writeLocation(JsonWriter& w, const Point& p) {
  w.beginObject().key("latitude").real(p.latitude).key("longitude").real(p.longitude).endObject();
}

// Sends a point, live when live_period is positive. live_until is then the second at which it
// ends: 60 seconds sent at time 1000 gives 1060, while 0 marks a plain location that can be
// neither edited nor stopped.
Answer sendLocation(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto point = args.take(readPoint(call));
  auto live_period = args.optionalInteger("live_period", 0);
  if (args.failed()) {
    return args.failure();
  }
  const Point p = point;
  StoredMessage m{.content_json = members([&, &live_period = live_period](JsonWriter& w) {
                    w.key("location").beginObject().key("latitude").real(p.latitude).key("longitude").real(p.longitude);
                    // A live_period of 0 or less is left out, so the message reads as an ordinary
                    // location.
                    if (live_period > 0) {
                      w.key("live_period").integer(live_period);
                    }
                    w.endObject();
                  })};
  // 0x7FFFFFFF keeps a location live until it is stopped, as the service does.
  m.live_until = live_period <= 0 ? 0 : live_period == 0x7FFFFFFF ? INT64_MAX : unixNow() + live_period;
  return commit(state, out, std::move(m));
}

Answer sendVenue(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto point = args.take(readPoint(call));
  auto title = args.text("title");
  auto address = args.text("address");
  auto foursquare = args.take(optionalText(call, "foursquare_id"));
  if (args.failed()) {
    return args.failure();
  }
  JsonWriter w;
  // Two objects are open after this line: the outer one, which membersOf strips at the end, and
  // the venue. key returns the writer, so writeLocation supplies the value of the key just
  // written.
  w.beginObject().key("venue").beginObject();
  writeLocation(w.key("location"), point);
  w.key("title").string(title).key("address").string(address);
  if (!foursquare.empty()) {
    w.key("foursquare_id").string(foursquare);
  }
  w.endObject();
  writeLocation(w.key("location"), point);  // the service gives a venue's point on its own too
  return commit(state, out, {.content_json = membersOf(w.endObject().take())});
}

// The live location a message shows, when it still is live.
bool isLive(const StoredMessage& m) { return m.live_until != 0 && m.live_until > unixNow(); }

Answer editMessageLiveLocation(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  auto point = args.take(readPoint(call));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&, &point = point](StoredMessage& m) {
    // Checked inside the change, against the message as it stands when the edit is made; the
    // location may have expired since it was sent.
    if (!isLive(m)) {
      return badRequest("message can't be edited");
    }
    // Despite its name this is the full period, not the time remaining. With date 1000 and
    // live_until 1060 it is 60 at whatever moment the edit comes, and INT64_MAX turns back into
    // 0x7FFFFFFF.
    const std::int64_t left = m.live_until == INT64_MAX ? 0x7FFFFFFF : m.live_until - m.date;
    m.content_json = members([&](JsonWriter& w) {
      w.key("location").beginObject().key("latitude").real(point.latitude).key("longitude").real(point.longitude);
      w.key("live_period").integer(left).endObject();
    });
    m.reply_markup_json = markup;
    return Error();
  });
}

Answer stopMessageLiveLocation(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    if (!isLive(m)) {
      return badRequest("message can't be edited");
    }
    // Only the expiry is cleared; content_json keeps the last point and its live_period. From here
    // on isLive is false, so a second stop or a further edit is refused.
    m.live_until = 0;
    m.reply_markup_json = markup;
    return Error();
  });
}

constexpr Method kLocationMethods[] = {
    {"sendLocation", &sendLocation},
    {"sendVenue", &sendVenue},
    {"editMessageLiveLocation", &editMessageLiveLocation},
    {"stopMessageLiveLocation", &stopMessageLiveLocation},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const Method> locationMethods() { return kLocationMethods; }

}  // namespace larkwire::standin::detail
