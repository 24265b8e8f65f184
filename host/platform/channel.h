// The command channel's portable half: a table of named commands with typed
// arguments, the checks every call passes before it runs, and the answer
// envelope the page decodes. The transport (WebKit message handlers) lives in
// the platform layer; the application fills its own table.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvel::channel {

// Arguments as they arrive. Parsed into ordered maps, so that a message with
// many keys costs n log n, not n squared.
using Json = nlohmann::json;
// Records sent to the page keep their fields in the order they are written.
using Record = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a call may have. The page's calls
// nest three levels; the bound keeps every later step over the value (copy,
// destruction) shallow whatever the page sends.
inline constexpr size_t kMaxCallDepth = 64;

// Whether the arrays and objects of a JSON text nest at most `limit` deep.
// Reads the text once, without recursion and without building a value; text
// that is not JSON gets whatever answer, the parser rejects it afterwards.
bool nestingWithin(std::string_view text, size_t limit);

// Exactly one answer per call: a result (null for commands without one) or an
// error (a display string, or a structured record for the commands that have one).
struct Answer {
  bool ok = true;
  Record payload;
  // The envelope already written (see `encodedAhead`); when set it is the
  // answer, and `payload` is left empty.
  std::optional<std::string> encoded;

  static Answer value(Record v = nullptr) { return {true, std::move(v), std::nullopt}; }
  static Answer error(Record e) { return {false, std::move(e), std::nullopt}; }
};

enum class ArgType { String, Bool, StringArray, OptionalString, StringOrNull };

struct ArgSpec {
  std::string name;
  ArgType type;
};

// Called exactly once with the command's answer; may be called later, on the
// main thread, by commands whose work finishes asynchronously.
using Respond = std::function<void(Answer)>;
using Handler = std::function<void(const Json& args, Respond respond)>;

// Wraps a command that answers at once.
Handler immediate(std::function<Answer(const Json& args)> run);

class CommandTable {
 public:
  void add(std::string name, std::vector<ArgSpec> args, Handler handler);

  // Checks the name and the arguments, then runs the command. Unknown names,
  // missing arguments and arguments of the wrong JSON type are refused before
  // anything runs; extra keys are ignored.
  void dispatch(std::string_view name, const Json& args, const Respond& respond) const;

  // Decodes a message text {"cmd": name, "args": {...}} and dispatches it.
  void dispatchMessage(std::string_view message, const Respond& respond) const;

  bool has(std::string_view name) const;

 private:
  struct Command {
    std::vector<ArgSpec> args;
    Handler handler;
  };
  std::map<std::string, Command, std::less<>> commands_;
};

// The envelope text the page receives: {"ok":true,"value":…} or
// {"ok":false,"error":…}. Invalid UTF-8 in strings becomes U+FFFD.
std::string encodeAnswer(const Answer& answer);

// The same answer with its envelope written now, so that a thread other than
// the one that hands it to the page can pay for escaping a large text.
Answer encodedAhead(Answer answer);

}  // namespace sorvel::channel
