#include "webhook_delivery.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "ascii.hpp"
#include "encoding.hpp"

namespace larkwire::standin::detail {
namespace {

constexpr char kSecretHeader[] = "X-Telegram-Bot-Api-Secret-Token";
constexpr auto kFirstRetry = std::chrono::milliseconds(50);
constexpr auto kLongestRetry = std::chrono::seconds(2);
constexpr time_t kConnectSeconds = 2;
constexpr time_t kExchangeSeconds = 10;

bool isLoopbackHost(std::string_view host) {
  if (equalsNoCase(host, "localhost") || host == "[::1]") {
    return true;
  }
  in_addr address{};
  // 127.0.0.0/8 in the dotted form inet_pton takes (four decimal parts, no shortcuts).
  return ::inet_pton(AF_INET, std::string(host).c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// An X509 store holding the certificates of `pem`; nullptr when it holds none.
X509_STORE* storeOf(std::string_view pem) {
  using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) {
    return nullptr;
  }
  X509_STORE* store = X509_STORE_new();
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    added += X509_STORE_add_cert(store, cert) == 1 ? 1 : 0;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the PEM text reads as an error
  if (added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

std::optional<WebhookTarget> loopbackTarget(std::string_view url) {
  WebhookTarget t;
  if (url.starts_with("https://")) {
    t.https = true;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  rest = rest.substr(0, rest.find('#'));
  if (authority.find('@') != std::string_view::npos) {
    return std::nullopt;  // no user information: nothing to send it to
  }
  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!isLoopbackHost(host)) {
    return std::nullopt;
  }
  t.host = std::string(host);
  t.port = t.https ? 443 : 80;
  if (!port.empty()) {
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), t.port);
    if (ec != std::errc{} || p != port.data() + port.size() || t.port < 1 || t.port > 65535) {
      return std::nullopt;
    }
  }
  t.target = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  // The URL passed the service's checks (no spaces or control bytes), so the target is a
  // valid request target as it stands.
  return t;
}

WebhookPusher::WebhookPusher(UpdateDelivery& delivery, std::string ca_file, AnswerHandler on_answer)
    : delivery_(delivery), ca_file_(std::move(ca_file)), on_answer_(std::move(on_answer)) {}

WebhookPusher::~WebhookPusher() { stop(); }

void WebhookPusher::start() {
  thread_ = std::thread([this] { run(); });
}

void WebhookPusher::stop() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

void WebhookPusher::run() {
  std::chrono::milliseconds backoff = kFirstRetry;
  while (std::optional<WebhookDelivery> job = delivery_.nextDelivery()) {
    std::string error;
    std::string json_answer;
    try {
      error = post(*job, json_answer);
    } catch (const std::exception& e) {
      error = std::string("delivery failed: ") + e.what();
    }
    delivery_.delivered(*job, error);
    if (error.empty()) {
      if (!json_answer.empty() && on_answer_) {
        on_answer_(json_answer);  // once the update is off the queue, as the service does
      }
      backoff = kFirstRetry;
      continue;
    }
    if (!delivery_.pauseDelivery(backoff)) {
      return;
    }
    backoff = std::min<std::chrono::milliseconds>(backoff * 2, kLongestRetry);
  }
}

std::string WebhookPusher::post(const WebhookDelivery& job, std::string& json_answer) {
  const std::optional<WebhookTarget> target = loopbackTarget(job.url);
  if (!target) {
    return "Wrong webhook URL";
  }
  std::unique_ptr<httplib::ClientImpl> client;
  if (target->https) {
    auto tls = std::make_unique<httplib::SSLClient>(target->host, target->port);
    // Peers are always verified: against the uploaded certificate, else the CA file given
    // at start, else the system's roots.
    if (!job.certificate.empty()) {
      if (X509_STORE* store = storeOf(job.certificate)) {
        tls->set_ca_cert_store(store);
      }
    } else if (!ca_file_.empty()) {
      tls->set_ca_cert_path(ca_file_.c_str());
    }
    tls->enable_server_certificate_verification(true);
    client = std::move(tls);
  } else {
    client = std::make_unique<httplib::ClientImpl>(target->host, target->port);
  }
  // "localhost" must stay on this machine, whatever the resolver says.
  client->set_hostname_addr_map({{"localhost", "127.0.0.1"}, {"LOCALHOST", "127.0.0.1"}});
  client->set_connection_timeout(kConnectSeconds, 0);
  client->set_read_timeout(kExchangeSeconds, 0);
  client->set_write_timeout(kExchangeSeconds, 0);
  client->set_keep_alive(false);
  httplib::Headers headers;
  if (!job.secret_token.empty()) {
    headers.emplace(kSecretHeader, job.secret_token);
  }
  httplib::Result result = client->Post(target->target.c_str(), headers, job.json, "application/json");
  if (!result) {
    return "Connection failed: " + httplib::to_string(result.error());
  }
  if (result->status < 200 || result->status > 299) {
    // The status with its standard reason phrase, as the service shows it: "501 Not Implemented".
    const std::string_view phrase = standardReasonPhrase(result->status);
    return "Wrong response from the webhook: " + std::to_string(result->status) +
           (phrase.empty() ? "" : " " + std::string(phrase));
  }
  if (mediaType(result->get_header_value("Content-Type")) == "application/json") {
    json_answer = std::move(result->body);
  }
  return {};
}

}  // namespace larkwire::standin::detail
