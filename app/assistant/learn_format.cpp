/*
 * Holds a tool-calling conversation with the assistant until a format description it proposes lets
 * the importers read the scene, or it reports that there is no RPC. LearnFormat first tries the
 * built-in formats to collect their complaint, packs it with the ticked documents into the first
 * user message and then posts the growing conversation once per round. A proposal is converted,
 * tried on the real scene and, when it fails, answered with the reason so that the next round can
 * correct it. Text from files and names is made valid UTF-8 before it enters the JSON. LearnJob
 * runs this as background work and shares its progress through atomics.
 */
#include "app/assistant/learn_format.h"

#include "base/json.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/assistant/assistant_format.h"
#include "app/assistant/assistant_transport.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "pg/import/rpc_sidecar.h"
#include "pg/import/rpc_text.h"
#include "base/text.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Five minutes, used as a lower bound: a route set to 60000 ms is raised to 300000, one set to
// 600000 keeps its value.
constexpr std::int32_t kLeastLearnTimeoutMs = 300000;

// File names may be any bytes on Linux, so the name is repaired before it goes into messages, logs
// or JSON.
std::string Utf8Name(const fs::path& path) { return RepairUtf8(path.filename().string()); }

// A missing key, a value of another type and a value that is no object all give an empty text.
// That includes the discarded value of a failed parse, so callers need not check the parse first.
std::string TextOf(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Items that are not strings are dropped and the rest keep their order: ["A", 3, "B"] gives A and
// B.
std::vector<std::string> TextsOf(const json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const json& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// An unknown origin gives an empty text and not a null pointer, because the result is appended to
// a std::string.
const char* OriginText(std::int32_t origin) {
  switch (origin) {
    case 0: return "a file of the scene";
    case 1: return "a small numeric text file beside the scene";
    case 2: return "a document of the delivery";
    default: return "";
  }
}

// The id must be that of the call being answered; it is what ties the result to its request. The
// error flag is left out on success.
json ToolResult(const std::string& id, const std::string& content, bool isError) {
  json result = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
  if (isError) result["is_error"] = true;
  return result;
}

// Reads the scene with the descriptions; the reason of a failed read in *why.
std::optional<importers::RpcSidecarResult> ReadScene(const DeliveryRequest& request,
                                                     const std::vector<importers::RpcFormatDescription>& descriptions,
                                                     std::string* why) {
  return importers::ReadRpcSidecar(request.scene, request.width, request.height, descriptions, why);
}

}  // namespace

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Copies well-formed sequences as they are and replaces bad bytes one at a time. With kSpace the
// length stays the same; with kLatin1 a replaced byte grows to two.
std::string MendUtf8(const std::string& bytes, BadByte bad) {
  std::string out;
  out.reserve(bytes.size());
  // A sequence is kept only when it is well-formed UTF-8 (no overlong form,
  // no surrogate, nothing above U+10FFFF): the JSON writer refuses any other.
  for (size_t i = 0; i < bytes.size();) {
    // The byte is taken as unsigned because char may be signed, and the shifts below would then
    // work on a negative number.
    const std::uint8_t b = std::uint8_t(bytes[i]);
    size_t next = i;
    bool broken = false;
    base::DecodeUtf8(bytes, next, &broken);
    // A zero byte is valid UTF-8, so it needs its own test: kSpace turns it into a blank, kLatin1
    // keeps it.
    if (!broken && !(b == 0 && bad == BadByte::kSpace)) {
      out.append(bytes, i, next - i);
      i = next;
      continue;
    }
    if (bad == BadByte::kSpace) {
      out += ' ';
    } else {
      // The byte is read as a Latin-1 character and written as two bytes: 0xE9 gives 0xC0 | 3 =
      // 0xC3 and 0x80 | 0x29 = 0xA9, an e with acute accent. Plain ASCII decodes without error and
      // does not get here.
      out += char(0xC0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
    // Only one byte is passed over, so a valid character right after a broken beginning is still
    // found.
    ++i;
  }
  return out;
}

// Valid text comes back unchanged, so repairing twice does no harm; LearnUserMessage does that
// with names inside longer texts.
std::string RepairUtf8(const std::string& bytes) { return MendUtf8(bytes, BadByte::kLatin1); }

fs::path DeliveryFolder(const fs::path& scene) {
  const fs::path folder = scene.parent_path();
  // The parent of the root is the root itself, hence the comparisons beside the has_parent_path
  // tests. /img/a.tif has too few levels and gives its own folder, /img.
  if (folder.has_parent_path() && folder.parent_path() != folder && folder.parent_path().has_parent_path() &&
      folder.parent_path().parent_path() != folder.parent_path())
    return folder.parent_path().parent_path();
  return folder;
}

// Both paths are resolved first, so a link or ".." in one of them does not spoil the comparison.
// If either cannot be resolved, or no relative path exists, the bare file name is used; the error
// codes keep these calls from throwing.
std::string DeliveryRelativeName(const fs::path& file, const fs::path& deliveryFolder) {
  std::error_code a, b;
  const fs::path canonicalFile = fs::weakly_canonical(file, a);
  const fs::path canonicalFolder = fs::weakly_canonical(deliveryFolder, b);
  fs::path relative;
  if (!a && !b) relative = canonicalFile.lexically_relative(canonicalFolder);
  std::string name = relative.empty() ? file.filename().string() : relative.string();
  // Names are given with backslashes: PROD/DOC/x.txt becomes PROD\DOC\x.txt.
  std::replace(name.begin(), name.end(), '/', '\\');
  return RepairUtf8(name);
}

// Kind 0 goes out whole, other kinds at most textCut bytes: with a cut of 1000, a text of 2500
// bytes adds 1000 and a PDF of 2500 adds 2500. These are file bytes; base64 makes a PDF about a
// third longer in the request.
std::int64_t DocumentBytesToSend(const std::vector<DeliveryDocument>& documents, const DeliveryLimits& limits) {
  std::int64_t total = 0;
  for (const DeliveryDocument& d : documents) {
    // A negative size is no usable length and would lower the sum.
    if (!d.ticked || d.size < 0) continue;
    total += d.kind == 0 ? d.size : std::min(d.size, limits.textCut);
  }
  return total;
}

// Converts the tool's input into the JSON text of a format description, then lets the importer's
// own reader judge it, so a proposal meets the same rules as any description read there. A null
// error pointer is allowed for the check made here.
std::optional<importers::RpcFormatDescription> ReadFormatProposal(const std::string& input, std::string* error) {
  // With exceptions switched off, broken JSON gives a discarded value, which the next test refuses
  // like any other non-object.
  const json in = json::parse(input, nullptr, false);
  if (!in.is_object()) {
    if (error) *error = "the proposal is not a JSON object";
    return std::nullopt;
  }
  // Only known keys are copied, so the explanation and unexpected keys do not reach the reader.
  // Missing ones become empty texts or lists, and judging those is left to the reader.
  json out = json::object();
  out["schema"] = 1;
  for (const char* key : {"id", "title", "section", "order", "firstPixel", "heights", "provenance"})
    out[key] = TextOf(in, key);
  out["sensors"] = TextsOf(in, "sensors");
  out["files"] = TextsOf(in, "files");
  // The tool sends names as a list of pairs, the description wants an object: [{"field":
  // "LINE_OFF", "names": ["ROW0"]}] becomes {"LINE_OFF": ["ROW0"]}. If a field comes twice, the
  // later entry replaces the earlier one.
  json names = json::object();
  if (const auto it = in.find("names"); it != in.end() && it->is_array()) {
    for (const json& element : *it) {
      if (element.is_object()) names[TextOf(element, "field")] = TextsOf(element, "names");
    }
  }
  out["names"] = names;
  if (out["provenance"].get<std::string>().empty()) out["provenance"] = "Velmo, from the delivery's documents";
  return importers::ReadRpcFormatDescription(out.dump(-1, ' ', false, json::error_handler_t::replace), error);
}

// The fields and values described here have to agree with the enums in LearnToolSchemas and the
// keys in ReadFormatProposal; a change to one needs the others.
std::string LearnSystemPrompt(const std::string& language) {
  static const char* const kLines[] = {
      "You are Velmo inside Lumetra, a stereo restitution program by Quorvane Engineering. The user has a satellite "
      "delivery that Lumetra cannot read yet. Your task: from the files and documents of the delivery, write a FORMAT "
      "DESCRIPTION that tells Lumetra how to read the scene's RPC (rational polynomial camera model: 10 offsets and "
      "scales, 4 x 20 coefficients), and call the tool propose_rpc_format with it. Lumetra then reads the scene with "
      "your description and checks it numerically (the polynomials, the image, pixel -> ground -> pixel, the scene's "
      "corners). If the check fails you get the reason as the tool's error: correct the description and call the "
      "tool again.",
      "",
      "The description, field by field:",
      "- files: the RPC file beside the image, as a pattern on its name: {stem} is the image's name without "
      "extension, {rest} is what follows IMG_ in a DIMAP image name (without a _R1C1 tile suffix), *.EXT means the "
      "only file with that extension in the folder. Upper case. Example: [\"{stem}_RPC.TXT\"], [\"RPC_{rest}.XML\"], "
      "[\"*.RPC\"].",
      "- names: for each RPC field whose name in the file is not the usual one, the name(s) as written. Canonical "
      "fields: LINE_OFF, SAMP_OFF, LAT_OFF, LONG_OFF, HEIGHT_OFF, LINE_SCALE, SAMP_SCALE, LAT_SCALE, LONG_SCALE, "
      "HEIGHT_SCALE, LINE_NUM_COEFF, LINE_DEN_COEFF, SAMP_NUM_COEFF, SAMP_DEN_COEFF, ERR_BIAS, ERR_RAND. Lumetra "
      "already knows the usual spellings (LINE_OFF, lineOffset, ROW_OFFSET, LINE_NUM_COEFF_1..20, lineNumCoef "
      "lists...): list only the unusual ones. For a coefficient field give the base name (\"R_NUMERATOR\" for "
      "R_NUMERATOR_1..20, or the name of a list holding all twenty).",
      "- section: for XML, the element that holds the twenty-term coefficients when the file has more than one model "
      "with the same names (e.g. \"Inverse_Model\", \"GroundtoImage_Values\"); empty otherwise.",
      "- order: \"B\" (RPC00B, nearly all deliveries), \"A\" (RPC00A, old NITF), \"auto\" when the documents do not "
      "say (Lumetra then decides from the scene's corners).",
      "- firstPixel: where (0,0) or (1,1) is: \"center0\" = (0,0) at the centre of the first pixel (the RPC00B "
      "rule), \"center1\" = (1,1) at the centre of the first pixel, \"corner0\" = (0,0) at the corner of the first "
      "pixel, \"auto\" when the documents do not say.",
      "- heights: \"ellipsoid\" (WGS84 heights, the usual case) or \"geoid\" when the documents say the RPC heights "
      "are above the geoid.",
      "- id: short, lower case, letters digits and dashes (e.g. \"kompsat3-rpc-txt\"); title: a short name of the "
      "format; sensors: Lumetra's catalogue ids of the satellites it applies to when known (e.g. \"K3A\", "
      "\"CARTOSAT1\", \"ZY301\"), else empty; provenance: the document you took it from (its title, or its URL if "
      "public); explanation: in a few sentences, where in the documents and files you found each decision, and what "
      "you could not find.",
      "",
      "Rules: only what the files and documents support - never invent a field name or a convention; when a "
      "convention is not stated, use auto. If the delivery has no RPC at all (only orbit, attitude and line times, or "
      "no geometric model), call report_no_rpc instead, saying where the rigorous model is (if any) and what exactly "
      "the user should ask the supplier for (product name and order number as written in the metadata). Do not "
      "describe how Lumetra works inside. Write the explanation and the other free texts in the language whose code "
      "is: ",
  };
  std::string text;
  // Line breaks go between the entries, so an empty entry makes a blank line.
  for (size_t i = 0; i < std::size(kLines); ++i) {
    if (i > 0) text += '\n';
    text += kLines[i];
  }
  // The last entry ends in the middle of a sentence and is completed by the language code and a
  // full stop. New rules therefore belong before it. An empty language means English.
  return text + (language.empty() ? std::string("en") : language) + ".";
}

// Every property is also listed as required and no others are allowed, so the assistant has to
// send an empty text or list for what it does not know. The result is text, which LearnFormat
// parses again.
std::string LearnToolSchemas() {
  const json text = {{"type", "string"}};
  const json texts = {{"type", "array"}, {"items", text}};
  // In these brace lists, a list whose items are all pairs beginning with a string becomes a JSON
  // object, and any other list an array. That is why {"field", "names"} is an array of two names;
  // an extra or missing pair of braces changes the structure without a compile error.
  json propose = {
      {"name", "propose_rpc_format"},
      {"description",
       "Propose the format description of the delivery's RPC. Lumetra reads the scene with it and checks it; a "
       "failed check comes back as this tool's error, with the reason."},
      {"strict", true},
      {"input_schema",
       {{"type", "object"},
        {"additionalProperties", false},
        {"required", {"id", "title", "sensors", "files", "section", "names", "order", "firstPixel", "heights",
                      "provenance", "explanation"}},
        {"properties",
         {{"id", text},
          {"title", text},
          {"section", text},
          {"provenance", text},
          {"explanation", text},
          {"sensors", texts},
          {"files", texts},
          {"names",
           {{"type", "array"},
            {"items",
             {{"type", "object"},
              {"additionalProperties", false},
              {"required", {"field", "names"}},
              {"properties",
               {{"field", {{"type", "string"}, {"enum", importers::RpcCanonicalFieldNames()}}}, {"names", texts}}}}}}},
          {"order", {{"type", "string"}, {"enum", {"A", "B", "auto"}}}},
          {"firstPixel", {{"type", "string"}, {"enum", {"center0", "center1", "corner0", "auto"}}}},
          {"heights", {{"type", "string"}, {"enum", {"ellipsoid", "geoid"}}}}}}}}};
  // LearnFormat reads these three keys back by name, so renaming one here would leave its text
  // empty there.
  json report = {
      {"name", "report_no_rpc"},
      {"description",
       "Say that the delivery carries no RPC Lumetra could read, what it carries instead and what the user should "
       "ask the supplier for."},
      {"strict", true},
      {"input_schema",
       {{"type", "object"},
        {"additionalProperties", false},
        {"required", {"reason", "rigorous_model", "ask_supplier"}},
        {"properties", {{"reason", text}, {"rigorous_model", text}, {"ask_supplier", text}}}}}};
  return json::array({propose, report}).dump();
}

// Builds one user message: the scene and the readers' complaint first, then the ticked documents
// in their order, and the request to call a tool last.
std::string LearnUserMessage(const DeliveryRequest& request, const std::string& readersText) {
  // These are the default limits, so DocumentBytesToSend has to be given the same ones for its
  // total to match what is sent.
  const DeliveryLimits limits;
  json content = json::array();
  std::string scene = "The scene: " + Utf8Name(request.scene) + ", " + std::to_string(request.width) + " x " +
                      std::to_string(request.height) + " pixels";
  if (!request.satellite.empty()) scene += ", satellite recognised as " + request.satellite;
  scene += ".\nWhat Lumetra's readers said: " + (readersText.empty() ? std::string("nothing") : readersText) +
           "\nThe files and documents of the delivery follow (names relative to the delivery).";
  content.push_back({{"type", "text"}, {"text", RepairUtf8(scene)}});
  const fs::path delivery = DeliveryFolder(request.scene);
  for (const DeliveryDocument& d : request.documents) {
    if (!d.ticked) continue;
    const std::string name = DeliveryRelativeName(d.path, delivery);
    if (d.kind != 0) {
      // The header gives the full size and mentions the cut, so the assistant can tell a shortened
      // file from a complete one.
      std::string header = "=== FILE " + name + " (" + OriginText(d.origin) + ", " + std::to_string(d.size) + " bytes";
      if (d.size > limits.textCut) header += ", cut to its first " + std::to_string(limits.textCut) + " bytes";
      header += ") ===\n";
      // The cut can fall inside a multi-byte character; the repair turns the leftover bytes into
      // Latin-1 letters, so the text can still be written as JSON.
      content.push_back({{"type", "text"},
                         {"text", RepairUtf8(header + importers::ReadFileHead(d.path, size_t(limits.textCut)))}});
    } else {
      // The test on the size matters because a negative one would become a huge number as size_t.
      // Such a document is still listed, with empty data.
      const std::string bytes = d.size > 0 ? importers::ReadFileHead(d.path, size_t(d.size)) : std::string();
      content.push_back({{"type", "document"},
                         {"source", {{"type", "base64"}, {"media_type", "application/pdf"},
                                     {"data", base::Base64Encode(bytes)}}},
                         {"title", RepairUtf8(name)}});
    }
  }
  content.push_back({{"type", "text"},
                     {"text", "Write the format description of this scene's RPC and call propose_rpc_format (or "
                              "report_no_rpc)."}});
  // By default dump throws on invalid UTF-8; this handler writes the replacement character
  // instead.
  return json({{"role", "user"}, {"content", content}}).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Makes one request and sorts failures by status: "transport" when no answer came, the service's
// own code when it answered with an error, "answer" when a 200 could not be understood. The
// conversation is left as it is; adding the answer to it is the caller's part.
VelmoRound PostVelmoRound(const AssistantRoute& route, const std::string& system, const json& tools,
                          const json& conversation, const std::string& effort, IAssistantTransport& transport) {
  VelmoRound round;
  const std::string body =
      SerializeAssistantRequest(BuildAssistantRequest(route, system, tools, conversation, effort, ServiceContext{}));
  const PostResult post = transport.Post(AssistantRequestUrl(route), AssistantRequestHeaders(route), body,
                                         std::max(route.timeoutMs, kLeastLearnTimeoutMs));
  // This covers only the exchange itself. An error answer from the service passes here and is
  // caught by the status test below.
  if (!post.ok) {
    round.message = "Velmo could not be reached: " + post.error;
    round.status = "transport";
    return round;
  }
  if (post.status != 200) {
    const AssistantError e = ParseAssistantError(post.body);
    round.message = "Velmo answered " + std::to_string(post.status);
    if (!e.message.empty()) round.message += ": " + e.message;
    round.status = e.code;
    return round;
  }
  round.answer = ParseAssistantAnswer(post.body);
  if (!round.answer.ok) {
    round.message = "the answer could not be read: " + round.answer.error;
    round.status = "answer";
    return round;
  }
  round.body = post.body;
  // Set only after the answer has been parsed, so a caller that sees ok may use the answer without
  // further checks.
  round.ok = true;
  return round;
}

// Ends in one of these ways: no route, cancelled, a failed request, an answer without a tool call,
// a description that read the scene, a report of no RPC, or all rounds used up. The cancel,
// attempt and phase pointers may be null.
LearnOutcome LearnFormat(const DeliveryRequest& request, const AssistantRoute& route, IAssistantTransport& transport,
                         const std::atomic<bool>* cancel, std::atomic<std::int32_t>* attempt,
                         std::atomic<std::int32_t>* phase) {
  const double start = MonotonicSeconds();
  LearnOutcome outcome;
  // The outcome is captured by reference, so an early exit still hands on the attempts, token
  // counts and log gathered so far.
  const auto finish = [&](std::string message, std::string status) {
    return FinishOutcome(outcome, start, std::move(message), std::move(status));
  };
  if (route.kind == 0) return finish(kNoRouteMessage, "no_route");

  std::string readersText;
  // The result of this read is dropped on purpose; only the readers' text is wanted, to tell the
  // assistant what has been tried.
  ReadScene(request, importers::BuiltinRpcFormats(), &readersText);
  // The explicit array makes a list of one message, to which the rounds below append.
  json conversation = json::array({json::parse(LearnUserMessage(request, readersText))});
  const json tools = json::parse(LearnToolSchemas());
  const std::string system = LearnSystemPrompt(request.language);

  for (int round = 1; round <= kLearnRounds; ++round) {
    // Cancelling is looked at between rounds only; this loop does not interrupt a request that is
    // under way.
    if (cancel && cancel->load()) return finish("cancelled", "cancelled");
    outcome.attempts = round;
    if (attempt) *attempt = round;
    if (phase) *phase = kLearnAsking;
    VelmoRound asked = PostVelmoRound(route, system, tools, conversation, "high", transport);
    if (!asked.ok) return finish(asked.message, asked.status);
    const AssistantAnswer& answer = asked.answer;
    // Tokens are added before the answer is judged, so rounds that bring no usable proposal are
    // counted too.
    AddAnswerTokens(answer.usage, outcome.tokensIn, outcome.tokensOut);
    // The answer goes back whole, tool calls included, because the results sent next refer to the
    // ids in it.
    conversation.push_back({{"role", "assistant"}, {"content", answer.content}});
    // Without a call there is nothing to check or answer, so the conversation ends here and the
    // assistant's text is kept as the explanation.
    if (answer.toolCalls.empty()) {
      outcome.explanation = answer.text;
      return finish(answer.stopReason == "refusal" ? "Velmo declined to answer" : "Velmo answered without a proposal",
                    "no_proposal");
    }
    const std::string n = std::to_string(round);
    json results = json::array();
    bool ended = false;
    // Each branch adds exactly one result under the call's id, so no call of this answer stays
    // unanswered in the next message.
    for (const ToolCall& call : answer.toolCalls) {
      // Input that cannot be parsed gives empty texts here; for a proposal, ReadFormatProposal
      // parses it again and supplies the reason for the refusal.
      const json input = json::parse(call.input, nullptr, false);
      if (call.name == "propose_rpc_format") {
        if (phase) *phase = kLearnChecking;
        outcome.explanation = TextOf(input, "explanation");
        std::string reason;
        std::optional<importers::RpcFormatDescription> description = ReadFormatProposal(call.input, &reason);
        std::optional<importers::RpcSidecarResult> read;
        // Only the proposed description is passed, without the built-in ones, so a success speaks
        // for the proposal. The same reason text serves both steps, as this one runs only when the
        // first succeeded.
        if (description) read = ReadScene(request, {*description}, &reason);
        if (read) {
          outcome.ok = true;
          // The local copy is moved from here, which is why the log line below takes the id from
          // the outcome.
          outcome.description = std::move(description);
          outcome.check = RpcCheck{read->checksPassed, read->checkMessage, read->roundTripPx, read->cornerPx,
                                   read->notes};
          outcome.rpcFile = read->rpcFile;
          // An earlier round may have left its refusal here, and it would otherwise be returned as
          // the message of a success.
          outcome.message.clear();
          results.push_back(ToolResult(call.id, "The description read the scene and passed the checks.", false));
          outcome.log.push_back("attempt " + n + ": " + outcome.description->id + " read " + Utf8Name(read->rpcFile) +
                                " and passed the checks");
          ended = true;
        } else {
          // The latest reason is kept, so it becomes the final message if no round succeeds.
          outcome.message = reason;
          results.push_back(ToolResult(call.id,
                                       "Lumetra could not use this description: " + reason +
                                           "\nCorrect it and call propose_rpc_format again.",
                                       true));
          outcome.log.push_back("attempt " + n + ": refused - " + reason);
        }
      } else if (call.name == "report_no_rpc") {
        // The report ends the conversation without setting ok; noRpc is what tells this end from a
        // failure.
        outcome.noRpc = true;
        outcome.explanation = TextOf(input, "reason");
        outcome.rigorous = TextOf(input, "rigorous_model");
        outcome.askSupplier = TextOf(input, "ask_supplier");
        results.push_back(ToolResult(call.id, "noted", false));
        outcome.log.push_back("attempt " + n + ": no RPC in the delivery");
        ended = true;
      } else {
        // An unknown name is answered as an error and does not end the conversation, so the
        // assistant can choose a proper tool in the next round.
        results.push_back(ToolResult(call.id, "unknown tool", true));
      }
    }
    // The empty status marks a regular end, either a working description or a report of no RPC.
    if (ended) return finish(outcome.message, {});
    // Tool results travel as a user message and must directly follow the assistant message whose
    // calls they answer.
    conversation.push_back({{"role", "user"}, {"content", results}});
  }
  // Reached when no round ended the conversation. The general sentence is used only if no proposal
  // left a reason, for instance when only unknown tools were called.
  return finish(outcome.message.empty() ? std::string("no description passed the checks") : outcome.message,
                "attempts");
}

// The technical reason goes to the log, while the user gets the translated sentence.
std::string RefusedWorkMessage(const lumetra::base::Status& refusal) {
  LogThreadRefused("assistant", "the conversation with Velmo", refusal.message());
  return Translate("lmtr.thread.refused");
}

// Does nothing while a job is running; the request, route and transport passed in are then simply
// dropped.
void LearnJob::Start(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport) {
  if (running.load()) return;
  // Reset before the work starts, so a window that reads the progress does not see the values of
  // the previous job.
  attempt = 0;
  phase = kLearnAsking;
  StartWork(
      std::move(transport),
      [this, request = std::move(request), route = std::move(route)](IAssistantTransport& t) {
        // Request and route were moved into the closure because Start may return before the work
        // is done. The three pointers lead to members, so the job object has to outlive its work.
        return LearnFormat(request, route, t, &cancel, &attempt, &phase);
      },
      [this] { phase = kLearnFinished; });
}

}  // namespace lumetra
