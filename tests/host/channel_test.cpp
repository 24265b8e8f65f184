/*
 * Checks the command channel from message text to encoded answer. The fixture registers three
 * small commands, and call() passes a whole JSON message to the table, which has to parse it, find
 * the command, check its arguments and answer exactly once, even on failure. The EncodeAnswer
 * tests then cover the envelope sent back, including answers that were encoded in advance.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvel::channel {
namespace {

// A table shaped like the application's: a command with a two-word key.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("list_dir", {{"path", ArgType::String}, {"hideEmpty", ArgType::Bool}},
              immediate([this](const Json& args) {
                // Counts entries into a handler, so a test can prove that a bad call was refused
                // before its command ran.
                ++runs;
                return Answer::value(args.at("path"));
              }));
    table.add("watch_files", {{"paths", ArgType::StringArray}}, immediate([this](const Json&) {
                ++runs;
                return Answer::value();
              }));
    // Throws without using its Respond, so the one answer has to come from the table itself.
    table.add("explode", {}, [](const Json&, Respond) { throw std::runtime_error("boom"); });
  }

  Answer call(std::string_view message) {
    std::optional<Answer> answer;
    // Counted separately because a second answer would silently overwrite the first in the
    // optional.
    int answers = 0;
    table.dispatchMessage(message, [&](Answer a) {
      ++answers;
      answer = std::move(a);
    });
    EXPECT_EQ(answers, 1) << message;
    return answer.value_or(Answer::error("no answer"));
  }

  CommandTable table;
  int runs = 0;
};

TEST_F(ChannelTest, RejectsBadCallsBeforeRunning) {
  struct Case {
    const char* message;
    const char* error;
  } cases[] = {
      {R"({"cmd":"nope","args":{}})", "Unknown command 'nope'"},
      {R"({"cmd":"list_dir","args":{"hideEmpty":true}})", "Missing argument 'path' for command 'list_dir'"},
      {R"({"cmd":"list_dir","args":{"path":"/x","hide_empty":true}})",
       "Missing argument 'hideEmpty' for command 'list_dir'"},
      {R"({"cmd":"list_dir","args":{"path":7,"hideEmpty":true}})",
       "Invalid argument 'path' for command 'list_dir': expected a string"},
      {R"({"cmd":"list_dir","args":{"path":"/x","hideEmpty":"yes"}})",
       "Invalid argument 'hideEmpty' for command 'list_dir': expected a boolean"},
      {R"({"cmd":"watch_files","args":{"paths":["/a",3]}})",
       "Invalid argument 'paths' for command 'watch_files': expected an array of strings"},
      {R"({"cmd":"list_dir","args":[1]})", "Invalid arguments for command 'list_dir': expected an object"},
      {R"({"cmd":"List_Dir","args":{}})", "Unknown command 'List_Dir'"},
      {R"({"args":{}})", "Invalid command call: missing command name"},
      {R"(not json)", "Invalid command call: not a JSON object"},
      {R"({"cmd":"list_dir","args":{"path":"\ud800","hideEmpty":true}})", "Invalid command call: not a JSON object"},
  };
  for (const auto& c : cases) {
    Answer answer = call(c.message);
    EXPECT_FALSE(answer.ok) << c.message;
    EXPECT_EQ(answer.payload, c.error) << c.message;
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ChannelTest, RunsWithExtraKeysAndAnswersOnce) {
  Answer answer = call(R"({"cmd":"list_dir","args":{"path":"/x","hideEmpty":false,"extra":1}})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.payload, "/x");
  // An empty array satisfies StringArray, and a command without a result answers null.
  EXPECT_EQ(call(R"({"cmd":"watch_files","args":{"paths":[]}})").payload, nullptr);
  EXPECT_EQ(runs, 2);

  // The message has no "args" at all, which is accepted for a command that declares no arguments.
  Answer failed = call(R"({"cmd":"explode"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.payload, "Command 'explode' failed: boom");
}

TEST_F(ChannelTest, HugeUnknownNamesAreCutInTheMessage) {
  std::string name(100000, 'x');
  // The error quotes the unknown name, so 100000 characters must not travel back in full: the
  // message stays below 200 bytes.
  Answer answer = call(R"({"cmd":")" + name + R"("})");
  EXPECT_LT(answer.payload.get<std::string>().size(), 200u);
}

TEST(EncodeAnswer, EnvelopeAndInvalidUtf8) {
  EXPECT_EQ(Json::parse(encodeAnswer(Answer::value())), Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(Json::parse(encodeAnswer(Answer::error("No folder has been added"))),
            Json::parse(R"({"ok":false,"error":"No folder has been added"})"));
  Record fileError = {{"code", "notMarkdown"}, {"params", Record::object()}, {"message", "x"}};
  // Compared as text, not parsed, because field order counts: sorted keys would put "message"
  // before "params".
  EXPECT_EQ(encodeAnswer(Answer::error(fileError)),
            R"({"ok":false,"error":{"code":"notMarkdown","params":{},"message":"x"}})");
  // The byte 0xFF never occurs in UTF-8 and becomes U+FFFD. The literal is split because "\xffb"
  // would be read as one longer hex escape.
  EXPECT_EQ(Json::parse(encodeAnswer(Answer::value(std::string("a\xff" "b"))))["value"], "a\uFFFDb");
}

TEST(EncodeAnswer, WrittenAheadIsTheSameText) {
  Record fileError = {{"code", "fileTooLarge"}, {"params", {{"sizeMb", "8.6"}}}, {"message", "x"}};
  for (const Answer& answer : {Answer::value(), Answer::value(std::string("a\xff\"\\\n")),
                               Answer::value(Record{{"path", "/p"}, {"content", "# t"}, {"size", 3}}),
                               Answer::error("Failed"), Answer::error(fileError)}) {
    // Encoding ahead keeps the ok flag but leaves the payload null, so code that needs the payload
    // must read it before this step.
    Answer ahead = encodedAhead(answer);
    EXPECT_EQ(ahead.ok, answer.ok);
    EXPECT_TRUE(ahead.payload.is_null());
    EXPECT_EQ(encodeAnswer(ahead), encodeAnswer(answer));
    // Encoding ahead twice must change nothing, or the finished text would be wrapped in a second
    // envelope.
    EXPECT_EQ(encodeAnswer(encodedAhead(ahead)), encodeAnswer(answer));
  }
}

}  // namespace
}  // namespace sorvel::channel
