/*
 * Takes a JSON call, finds the named command, checks its arguments and turns answers into JSON
 * text. dispatchMessage bounds the nesting, parses, and hands over to dispatch, which compares the
 * arguments with the specs given to add before the handler runs. A refusal on the way is itself an
 * answer, sent through respond. encodeAnswer writes the final text, or reuses what encodedAhead
 * stored.
 */
#include "platform/channel.h"

#include <exception>
#include <memory>

namespace sorvel::channel {
namespace {

const char* typeName(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Bool: return "a boolean";
    case ArgType::StringArray: return "an array of strings";
    case ArgType::OptionalString: return "a string";
    case ArgType::StringOrNull: return "a string or null";
  }
  return "a value";
}

bool hasType(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
    case ArgType::OptionalString: return value.is_string();
    case ArgType::Bool: return value.is_boolean();
    case ArgType::StringOrNull: return value.is_string() || value.is_null();
    case ArgType::StringArray:
      if (!value.is_array()) return false;
      for (const auto& item : value) {
        if (!item.is_string()) return false;
      }
      return true;
  }
  return false;
}

std::string quoted(std::string_view text) {
  // Names come from the page; keep the message readable and bounded.
  constexpr size_t kMax = 80;
  // The cut counts bytes and may split a character; the replacement mode in encodeAnswer copes
  // with the torn end.
  std::string shown(text.substr(0, kMax));
  if (text.size() > kMax) shown += "…";
  return "'" + shown + "'";
}

}  // namespace

// Counts open brackets outside strings without parsing. With limit 2, "[[1]]" passes and "[[["
// fails at its third bracket.
bool nestingWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is ignored, since the unsigned count would wrap;
      // malformed text is left to the parser.
      --depth;
    }
  }
  return true;
}

Handler immediate(std::function<Answer(const Json& args)> run) {
  return [run = std::move(run)](const Json& args, Respond respond) { respond(run(args)); };
}

void CommandTable::add(std::string name, std::vector<ArgSpec> args, Handler handler) {
  // Adding a name again replaces the earlier command.
  commands_[std::move(name)] = Command{std::move(args), std::move(handler)};
}

bool CommandTable::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

void CommandTable::dispatch(std::string_view name, const Json& args, const Respond& respond) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) {
    respond(Answer::error("Unknown command " + quoted(name)));
    return;
  }
  const std::string& command = found->first;
  if (!args.is_object()) {
    respond(Answer::error("Invalid arguments for command '" + command + "': expected an object"));
    return;
  }
  // Only declared arguments are checked; extra ones reach the handler unreported.
  for (const auto& arg : found->second.args) {
    auto value = args.find(arg.name);
    if (value == args.end()) {
      // OptionalString may be absent but not null, while StringOrNull may be null but not absent.
      if (arg.type == ArgType::OptionalString) continue;
      respond(Answer::error("Missing argument '" + arg.name + "' for command '" + command + "'"));
      return;
    }
    if (!hasType(*value, arg.type)) {
      respond(Answer::error("Invalid argument '" + arg.name + "' for command '" + command +
                            "': expected " + typeName(arg.type)));
      return;
    }
  }
  // A handler must answer once even when it fails unexpectedly; the guard
  // keeps a late second answer from reaching the page.
  auto answered = std::make_shared<bool>(false);
  // Holds its own copies, so a handler may keep it and answer after dispatch has returned.
  Respond once = [respond, answered](Answer answer) {
    // The flag is set before the answer goes out: if respond itself throws, the catch below sends
    // nothing more.
    if (*answered) return;
    *answered = true;
    respond(std::move(answer));
  };
  try {
    // From dispatchMessage, args refers into a local value, so a handler that answers later must
    // copy what it needs.
    found->second.handler(args, once);
  } catch (const std::exception& e) {
    once(Answer::error("Command '" + command + "' failed: " + e.what()));
  }
}

void CommandTable::dispatchMessage(std::string_view message, const Respond& respond) const {
  // Decided on the text: a value nested this deep is never built.
  if (!nestingWithin(message, kMaxCallDepth)) {
    respond(Answer::error("Invalid command call: arguments nested too deeply"));
    return;
  }
  Json call = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (call.is_discarded() || !call.is_object()) {
    respond(Answer::error("Invalid command call: not a JSON object"));
    return;
  }
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) {
    respond(Answer::error("Invalid command call: missing command name"));
    return;
  }
  auto args = call.find("args");
  // A call without "args" counts as one with an empty object; an explicit null is passed on and
  // refused by dispatch.
  static const Json kNoArgs = Json::object();
  dispatch(cmd->get_ref<const std::string&>(), args == call.end() ? kNoArgs : *args, respond);
}

std::string encodeAnswer(const Answer& answer) {
  if (answer.encoded) return *answer.encoded;
  // Written around the payload rather than built as a record: a file's whole
  // text is not copied once more.
  std::string text = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  // Invalid UTF-8 in the payload is replaced rather than making dump throw.
  text += answer.payload.dump(-1, ' ', false, Record::error_handler_t::replace);
  text += '}';
  return text;
}

Answer encodedAhead(Answer answer) {
  if (answer.encoded) return answer;
  // The payload is left null because encodeAnswer returns the stored text without looking at it.
  Answer done{answer.ok, nullptr, encodeAnswer(answer)};
  return done;
}

}  // namespace sorvel::channel
