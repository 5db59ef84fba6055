// The pool behind decoded records: a freed block is taken again by the thread
// that freed it, a thread keeps no more than its cap, and records decoded on one
// thread and dropped on another (as the poller's consumers do) stay sound.
// Released shared records are kept for the next decode: a kept record must
// decode exactly as a new one, with its storage reused, within the caps.
#include "record_pool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "answer_decode.hpp"
#include "larkwire/types.hpp"
#include "record_decode.hpp"
#include "record_encode.hpp"
#include "record_reuse.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LARKWIRE_TEST_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define LARKWIRE_TEST_LEAKS 1
#endif
#endif

namespace larkwire::detail {
namespace {

TEST(RecordPool, AFreedBlockIsTakenAgainByTheThreadThatFreedIt) {
  void* first = poolTake(64);
  poolGive(first, 64);
  void* again = poolTake(64);
  EXPECT_EQ(again, first);
  void* other_size = poolTake(96);
  EXPECT_NE(other_size, first);
  poolGive(again, 64);
  poolGive(other_size, 96);
}

TEST(RecordPool, AThreadKeepsNoMoreThanItsCap) {
  std::thread([] {
    std::vector<void*> blocks(2 * kPoolBytes / kPoolLargest);
    for (void*& block : blocks) block = poolTake(kPoolLargest);
    for (void* block : blocks) poolGive(block, kPoolLargest);
    EXPECT_EQ(poolHeldBytes(), kPoolBytes);
  }).join();
}

TEST(RecordPool, RecordsDecodedOnOneThreadAndFreedOnAnotherStaySound) {
  const std::string text =
      R"({"message_id":7,"from":{"id":1,"first_name":"Ann"},"chat":{"id":2,"type":"private"},)"
      R"("reply_to_message":{"message_id":6,"chat":{"id":2,"type":"private"},"text":"earlier, and long enough"},)"
      R"("text":"a text longer than any short string"})";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::shared_ptr<const Message>> decoded;
    std::thread([&] {
      for (int i = 0; i < 200; ++i) {
        std::shared_ptr<const Message> message;
        ASSERT_FALSE(decode(text, message));
        decoded.push_back(std::move(message));
      }
    }).join();  // the decoding thread has ended; its records live on
    std::thread([&] {
      for (const auto& message : decoded) {
        ASSERT_NE(message->ReplyToMessage, nullptr);
        EXPECT_EQ(message->ReplyToMessage->Text, "earlier, and long enough");
        EXPECT_EQ(message->From->FirstName, "Ann");
      }
      decoded.clear();  // freed here, kept by this thread until it ends
    }).join();
  }
}

// The answer texts the kept-record cases decode: every kind of part, lists
// longer and shorter than each other (and than a kept list holds), texts
// longer than a kept one keeps, and next to nothing.
std::string answerOf(std::string_view updates) { return R"({"ok":true,"result":[)" + std::string(updates) + "]}"; }

const std::string kLongText(2 * kKeptTextBytes, 'x');

std::vector<std::string> keptRecordTexts() {
  const std::string photo12 = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) {
      s += (i ? "," : "") + std::string(R"({"file_id":"AgACAgIAAxkBAAIBZ2WfileIDnumber)") + std::to_string(i) +
           R"(","width":)" + std::to_string(90 * (i + 1)) + R"(,"height":51,"file_size":1234})";
    }
    return s;
  }();
  return {
      answerOf(
          R"({"update_id":1,"message":{"message_id":10,"from":{"id":5,"is_bot":false,"first_name":"Annabelle-Marie",)"
          R"("last_name":"Featherstonehaugh","username":"annabelle_marie_f","language_code":"en"},"date":1700000000,)"
          R"("chat":{"id":-1001234567890,"type":"supergroup","title":"A supergroup with a long title",)"
          R"("username":"some_group_name_x"},"text":"a message text long enough to need storage of its own",)"
          R"("entities":[{"type":"text_link","offset":0,"length":9,"url":"https://example.org/a/long/path?q=1"},)"
          R"({"type":"text_mention","offset":10,"length":4,"user":{"id":6,"first_name":"Bob"}},)"
          R"({"type":"bold","offset":15,"length":3}],)"
          R"("photo":[{"file_id":"AgACAgIAAxkBAAIBZ2Wsmall","width":90,"height":51},)"
          R"({"file_id":"AgACAgIAAxkBAAIBZ2Wmedium-size-file-id","width":320,"height":180,"file_size":9000},)"
          R"({"file_id":"AgACAgIAAxkBAAIBZ2Wlarge-size-file-id","width":800,"height":450}],)"
          R"("caption":"a caption long enough to need storage","new_chat_title":"a new title, long",)"
          R"("sticker":{"file_id":"CAACAgIAAxkBAAIBsticker","width":512,"height":512,"emoji":"x",)"
          R"("thumb":{"file_id":"AAMCAgADGQEAAgGthumb","width":128,"height":128}},)"
          R"("reply_to_message":{"message_id":9,"chat":{"id":-1001234567890,"type":"supergroup"},)"
          R"("text":"the earlier message, also with a long text","photo":[{"file_id":"nested-photo-file-id-long",)"
          R"("width":1}]},"group_chat_created":true,"migrate_to_chat_id":-100999}},)"
          R"({"update_id":2,"callback_query":{"id":"4382bfdwdsb323b2d9","from":{"id":7,"first_name":"C"},)"
          R"("data":"some callback data text","message":{"message_id":11,"chat":{"id":7,"type":"private"}}}})"),
      answerOf(R"({"update_id":3,"message":{"message_id":12,"chat":{"id":1,"type":"private"}}})"),
      answerOf(R"({"update_id":4,"edited_message":{"message_id":13,"chat":{"id":1,"type":"private"},)"
               R"("text":")" +
               kLongText + R"(","photo":[)" + photo12 + R"(],"entities":[{"type":"code","offset":1,"length":2}]}})"),
      answerOf(
          R"({"update_id":5,"message":{"message_id":14,"chat":{"id":2,"type":"group","title":"t"},)"
          R"("photo":[{"file_id":"short","width":2}],"new_chat_photo":[{"file_id":"np","width":3},{"file_id":"np2"}],)"
          R"("from":{"id":8,"first_name":"D"},"left_chat_member":{"id":9,"first_name":"E","last_name":"F"}}})"),
      // Keyboards: rows of buttons, one row with more buttons than a kept list keeps, and a null row.
      answerOf(R"({"update_id":8,"message":{"message_id":17,"chat":{"id":4,"type":"private"},"reply_markup":)"
               R"({"inline_keyboard":[[{"text":"yes, a button text","callback_data":"vote:yes"},{"text":"no"}],)"
               R"([{"text":"a","url":"https://example.org/a"},{"text":"b"},{"text":"c"},{"text":"d"},{"text":"e"},)"
               R"({"text":"f"},{"text":"g"},{"text":"h"},{"text":"i"},{"text":"j"}],null,[]]}}})"),
      answerOf(R"({"update_id":9,"message":{"message_id":18,"chat":{"id":4,"type":"private"},"reply_markup":)"
               R"({"inline_keyboard":[[{"text":"only","pay":true}]]}}})"),
      // The walk gives up at the escaped key, after filling records; the
      // parsed document then decodes the text again.
      answerOf(
          R"({"update_id":6,"message":{"message_id":15,"chat":{"id":3,"type":"channel","title":"a channel title"},)"
          R"("text":"first part of a batch that the walk leaves halfway"}},)"
          R"({"update_id":7,"message":{"message_id":16,"te\u0078t":"escaped key","chat":{"id":3}}})"),
  };
}

// The batch a text decodes to, as JSON: every field of every part.
std::string decodeToJSON(const std::string& text) {
  UpdateBatch batch;
  APIResponse env;
  EXPECT_FALSE(decodeAnswer(text, env, &batch, ResultText::Drop));
  return encode(batch.updates).value;
}

TEST(KeptRecords, AKeptRecordDecodesAsANewOne) {
  const std::vector<std::string> texts = keptRecordTexts();
  std::vector<std::string> fresh(texts.size());
  for (std::size_t b = 0; b < texts.size(); ++b) {
    std::thread([&] { fresh[b] = decodeToJSON(texts[b]); }).join();  // nothing kept on a new thread
  }
  for (std::size_t a = 0; a < texts.size(); ++a) {
    for (std::size_t b = 0; b < texts.size(); ++b) {
      std::thread([&] {
        SCOPED_TRACE("kept from text " + std::to_string(a) + ", decoding text " + std::to_string(b));
        static_cast<void>(decodeToJSON(texts[a]));  // decoded, then released into the kept records
        ASSERT_GT(KeptStack<std::unique_ptr<Message>>::held(), 0U);
        EXPECT_EQ(decodeToJSON(texts[b]), fresh[b]);
        EXPECT_EQ(decodeToJSON(texts[b]), fresh[b]);  // and once more, from its own kept records
      }).join();
    }
  }
}

TEST(KeptRecords, AReleasedRecordIsFilledAgainInItsOwnStorage) {
  std::thread([] {
    auto message = [](const std::string& text) {
      std::shared_ptr<const Message> m;
      EXPECT_FALSE(decode(R"({"message_id":1,"text":")" + text + R"("})", m));
      return m;
    };
    auto first = message(std::string(200, 'a'));
    const Message* record = first.get();
    const char* storage = first->Text.data();
    first.reset();
    auto second = message(std::string(150, 'b'));
    EXPECT_EQ(second.get(), record);
    EXPECT_EQ(second->Text.data(), storage);
    EXPECT_EQ(second->Text, std::string(150, 'b'));

    // A keyboard's rows are filled again in their own storage too.
    auto keyboard = [](const std::string& label) {
      std::shared_ptr<const Message> m;
      EXPECT_FALSE(decode(R"({"message_id":2,"reply_markup":{"inline_keyboard":[[{"text":")" + label +
                              R"("},{"text":"x"}],[{"text":"y"}]]}})",
                          m));
      return m;
    };
    auto keys = keyboard("first");
    const auto* rows = keys->ReplyMarkup->InlineKeyboard->data();
    const auto* buttons = (*keys->ReplyMarkup->InlineKeyboard)[0]->data();
    keys.reset();
    keys = keyboard("second");
    ASSERT_EQ(keys->ReplyMarkup->InlineKeyboard->size(), 2u);
    EXPECT_EQ(keys->ReplyMarkup->InlineKeyboard->data(), rows);
    EXPECT_EQ((*keys->ReplyMarkup->InlineKeyboard)[0]->data(), buttons);
    EXPECT_EQ((*keys->ReplyMarkup->InlineKeyboard)[0]->at(0).Text, "second");
    keys.reset();

    // A text beyond what a kept record keeps is freed with it.
    second = message(kLongText);
    second = nullptr;
    auto third = message("short");
    EXPECT_EQ(third->Text, "short");
    EXPECT_LE(third->Text.capacity(), kKeptTextBytes);

    // So is a list with more room than a kept list keeps.
    std::string photos;
    for (std::size_t i = 0; i < 4 * kKeptListItems; ++i) photos += (i ? "," : "") + std::string(R"({"width":1})");
    std::shared_ptr<const Message> big;
    ASSERT_FALSE(decode(R"({"photo":[)" + photos + "]}", big));
    const std::size_t kept = KeptStack<std::vector<PhotoSize>>::held();
    big = nullptr;
    EXPECT_EQ(KeptStack<std::vector<PhotoSize>>::held(), kept);
  }).join();
}

// Text storage that a record lets go (an item a shorter list drops, an optional
// text reset, the record a shared union held) is taken by the next text that
// outgrows its own, instead of being freed and allocated again.
TEST(KeptTexts, StorageARecordLetGoServesTheNextTextThatNeedsIt) {
  const std::string long_text(100, 'u');
  struct Case {
    const char* what;
    std::string first, second;                     // the second lets go of the first's long text
    const std::string& (*text)(const Message& m);  // where the first holds it
  };
  const Case cases[] = {
      {"an item a shorter list drops",
       R"({"entities":[{"type":"bold","offset":0,"length":1},{"type":"text_link","offset":0,"length":1,"url":")" +
           long_text + R"("}]})",
       R"({"entities":[{"type":"bold","offset":0,"length":1}]})",
       [](const Message& m) -> const std::string& { return (*m.Entities)[1].URL; }},
      {"an optional text of a kept list's item",
       R"({"reply_markup":{"inline_keyboard":[[{"text":"a","url":")" + long_text + R"("}]]}})", R"({"message_id":3})",
       [](const Message& m) -> const std::string& { return *(*m.ReplyMarkup->InlineKeyboard)[0]->at(0).URL; }},
      {"the record a shared union held",
       R"({"forward_origin":{"type":"channel","date":1,"message_id":1,"chat":{"id":1},"author_signature":")" +
           long_text + R"("}})",
       R"({"message_id":3})",
       [](const Message& m) -> const std::string& {
         return std::get<MessageOriginChannel>(*m.ForwardOrigin).AuthorSignature;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::thread([&] {
      std::shared_ptr<const Message> first;
      ASSERT_FALSE(decode(c.first, first));
      const char* storage = c.text(*first).data();
      first.reset();
      std::shared_ptr<const Message> second;
      ASSERT_FALSE(decode(c.second, second));
      ASSERT_GT(KeptTexts::held(), 0U);
      // Held on to, so the next message is another record, whose text must grow.
      std::shared_ptr<const Message> third;
      ASSERT_FALSE(decode(R"({"text":")" + std::string(90, 't') + R"("})", third));
      EXPECT_EQ(third->Text, std::string(90, 't'));
      EXPECT_EQ(third->Text.data(), storage);
    }).join();
  }
}

#if defined(LARKWIRE_TEST_LEAKS)
// The leak checker must see the storage kept records and pooled blocks hold
// while the thread still keeps them (a fuzzer checks for leaks between inputs).
TEST(KeptRecords, WhatIsKeptIsNoLeak) {
  for (const std::string& text : keptRecordTexts()) static_cast<void>(decodeToJSON(text));
  ASSERT_GT(KeptStack<std::unique_ptr<Message>>::held(), 0U);
  ASSERT_GT(poolHeldBytes(), 0U);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

TEST(KeptRecords, AThreadKeepsNoMoreThanItsCap) {
  std::thread([] {
    std::vector<std::shared_ptr<const Message>> held(2 * kKeptObjects);
    for (auto& m : held) ASSERT_FALSE(decode(R"({"message_id":1,"photo":[{"file_id":"x"}]})", m));
    held.clear();
    EXPECT_EQ(KeptStack<std::unique_ptr<Message>>::held(), kKeptObjects);
    EXPECT_EQ(KeptStack<std::vector<PhotoSize>>::held(), kKeptObjects);
  }).join();
}

}  // namespace
}  // namespace larkwire::detail
