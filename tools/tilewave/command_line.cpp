/*
 * Turns the argument list into ConvertOptions or a text to print, then opens the input, reads its
 * header and either prints it or starts the conversion. ParseArguments touches no file, so a wrong
 * command line is reported before any input is opened. An outcome without options carries its text
 * in message, which RunTilewave sends to standard error with exit code 2, or to standard output
 * with 0 for help. Failures to open or read the input give 1, and the conversion's own code is
 * passed on.
 */
#include "command_line.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "base/number_text.h"
#include "convert.h"
#include "src/codec/header.h"

namespace lumetra::tilewave {

// The defaults in this text are literals, so they must be changed together with ConvertOptions and
// the jpeg values in ParseArguments; the tests also pin its length.
const std::string& UsageText() {
  static const std::string text =
      "tilewave - convert ECW imagery to tiled BigTIFF (clean-room decoder)\n"
      "\n"
      "USAGE:\n"
      "    tilewave [OPTIONS] <input.ecw> <output.tif>\n"
      "    tilewave --info <input.ecw>\n"
      "\n"
      "OPTIONS:\n"
      "    --info                 print header information and exit\n"
      "    --compress <c>         jpeg[:quality] | deflate[:level] | none  (default jpeg:87)\n"
      "    --scale <n>            decode at 1/n resolution, n a power of two (default 1)\n"
      "    --region <x,y,w,h>     decode only this pixel rectangle (full-res coordinates)\n"
      "    --tile <n>             output tile size, multiple of 16 (default 512)\n"
      "    --threads <n>          decode threads (default: all cores)\n"
      "    --progress             print progress to stderr\n"
      "\n";
  return text;
}

namespace {

// "error: <message>" and a line feed, the form of every option error.
ParseOutcome OptionError(const std::string& message) { return {std::nullopt, "error: " + message + "\n"}; }

// A value that is no number at all: what was wrong, then the usage text.
ParseOutcome NotANumber(std::string_view option, const std::string& text, int64_t minimum, int64_t maximum) {
  // The message comes from ParseIntegerOption refusing the same text, so call this with a text and
  // range that it refuses too.
  return {std::nullopt,
          "error: " + base::ParseIntegerOption(option, text, minimum, maximum).message() + "\n" + UsageText()};
}

// An unsigned decimal number: an optional "+" and one or more digits, nothing
// else, at most `maximum`. A sign "-", a lone "+" and an empty text are none.
// The whole unsigned 64-bit range counts as a number: a tile size of 2^63 is
// a wrong tile size, not a wrong kind of value.
std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t maximum) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes no sign for an unsigned type, so "+-1" and "++1" stay refused.
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value);
  // The r.ptr test refuses trailing text: "32px" stops after 32. A number too large for 64 bits
  // sets r.ec.
  if (text.empty() || r.ec != std::errc() || r.ptr != end || value > maximum) return std::nullopt;
  return value;
}

}  // namespace

ParseOutcome ParseArguments(const std::vector<std::string>& args) {
  ParseOutcome usage{std::nullopt, UsageText()};
  ConvertOptions o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takes_value = a == "--compress" || a == "--scale" || a == "--region" || a == "--tile" || a == "--threads";
    if (a == "-h" || a == "--help") {
      usage.help = true;
      return usage;
    }
    if (a == "--info") {
      o.info = true;
      continue;
    }
    if (a == "--progress") {
      o.progress = true;
      continue;
    }
    // An argument that is neither a flag nor in the list above counts as a positional, even one
    // that starts with dashes.
    if (!takes_value) {
      positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return usage;
    // Taken without looking at it, so "--tile --help" fails as a tile size and does not ask for
    // help.
    const std::string& v = args[++i];
    if (a == "--compress") {
      const size_t colon = v.find(':');
      const std::string name = v.substr(0, colon);
      // "jpeg" and "jpeg:" both leave number empty and keep the default quality.
      const std::string number = colon == std::string::npos ? std::string() : v.substr(colon + 1);
      if (name == "jpeg") {
        // All three members are set again, so the last --compress wins completely: jpeg:50
        // followed by jpeg gives 87.
        o.compression = {TileCompression::Kind::Jpeg, 87, 6};
        if (!number.empty()) {
          const auto q = base::ParseIntegerOption("the quality of --compress jpeg", number, 1, 100);
          if (!q) return OptionError(q.message());
          o.compression.jpeg_quality = static_cast<uint8_t>(*q);
        }
      } else if (name == "deflate") {
        o.compression = {TileCompression::Kind::Deflate, 87, 6};
        if (!number.empty()) {
          const auto l = base::ParseIntegerOption("the level of --compress deflate", number, 0, 9);
          if (!l) return OptionError(l.message());
          o.compression.deflate_level = static_cast<uint32_t>(*l);
        }
      } else if (name == "none") {
        o.compression = {TileCompression::Kind::None, 87, 6};
      } else {
        return usage;
      }
    } else if (a == "--scale") {
      const std::optional<uint64_t> n = ParseUnsigned(v, UINT32_MAX);
      if (!n) return NotANumber("--scale", v, 0, UINT32_MAX);
      // A power of two has one bit set: 8 & 7 is 0, while 6 & 5 is 4. Zero would pass that test,
      // so it is refused on its own.
      if (*n == 0 || (*n & (*n - 1)) != 0) return OptionError("--scale must be a power of two");
      o.scale = static_cast<uint32_t>(*n);
    } else if (a == "--region") {
      std::vector<uint32_t> values;
      size_t start = 0;
      for (;;) {
        const size_t comma = v.find(',', start);
        // After the last comma, comma is npos and the huge length makes substr take the rest of
        // the text.
        const std::string piece = v.substr(start, comma - start);
        const auto n = base::ParseIntegerOption("each number of --region", piece, 0, UINT32_MAX);
        if (!n) return OptionError(n.message());
        values.push_back(static_cast<uint32_t>(*n));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // Counted after parsing, so "1,2,x" is reported for its x and not for its length.
      if (values.size() != 4) return usage;
      o.region = Region{values[0], values[1], values[2], values[3]};
    } else if (a == "--tile") {
      const std::optional<uint64_t> n = ParseUnsigned(v, UINT64_MAX);
      if (!n) return NotANumber("--tile", v, 16, 65520);
      if (*n < 16 || *n > 65520 || *n % 16 != 0)
        return OptionError("--tile must be a multiple of 16 between 16 and 65520");
      o.tile_size = static_cast<uint64_t>(*n);
    } else {
      const std::optional<uint64_t> n = ParseUnsigned(v, UINT64_MAX);
      if (!n) return NotANumber("--threads", v, 1, base::kMaxThreadsOption);
      if (*n == 0) return OptionError("--threads must be at least 1");
      // More workers than any machine has cores is a mistyped count.
      if (*n > static_cast<uint64_t>(base::kMaxThreadsOption))
        return OptionError(base::ParseIntegerOption("--threads", v, 1, base::kMaxThreadsOption).message());
      o.threads = *n;
    }
  }
  // Without --info two names are required, so output is set whenever the conversion is reached.
  // With --info a second name is accepted and stored, but nothing is written to it.
  if (positional.size() == 2) {
    o.input = positional[0];
    o.output = positional[1];
  } else if (positional.size() == 1 && o.info) {
    o.input = positional[0];
  } else {
    return usage;
  }
  return {o, {}};
}

std::string FormatDouble(double value) {
  char buf[512];
  // The longest results lie near the ends of the range: 309 digits for the largest double and
  // under 350 characters for the smallest ones, so 512 is enough.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string HeaderInfoText(const CodestreamHeader& h) {
  std::string out;
  auto line = [&out](const char* label, const std::string& value) {
    std::string l = label;
    // Pads the label to 18 columns; a longer label would be cut.
    l.resize(18, ' ');
    out += l + value + "\n";
  };
  line("ECW version:", std::to_string(h.version));
  line("Size:", std::to_string(h.width) + " x " + std::to_string(h.height));
  line("Bands:", std::to_string(h.band_count));
  line("Format:", ColourModelName(h.colour_model));
  line("Levels:", std::to_string(h.stage_count));
  line("Block size:", std::to_string(h.block_width) + " x " + std::to_string(h.block_height));
  line("Target ratio:", std::to_string(h.target_ratio) + ":1");
  line("Cell size:", FormatDouble(h.cell_size_x) + " x " + FormatDouble(h.cell_size_y) + " (units " +
                         std::to_string(h.units) + ")");
  line("Origin:", FormatDouble(h.origin_x) + ", " + FormatDouble(h.origin_y));
  line("Datum:", h.datum);
  line("Projection:", h.projection);
  for (size_t i = 0; i < h.stages.size(); ++i) {
    const StageRecord& s = h.stages[i];
    char buf[128];
    std::snprintf(buf, sizeof buf, "  level %2zu: %7u x %7u  blocks %5u x %5u  binsizes [", i, s.width, s.height,
                  s.blocks_across, s.blocks_down);
    out += buf;
    // Appended to the string and not to buf, as the number of bin sizes is not bounded here.
    for (size_t b = 0; b < s.bin_sizes.size(); ++b) out += (b ? ", " : "") + std::to_string(s.bin_sizes[b]);
    out += "]\n";
  }
  return out;
}

int RunTilewave(const std::vector<std::string>& args, std::string* info_out) {
  ParseOutcome parsed = ParseArguments(args);
  if (!parsed.options) {
    std::fputs(parsed.message.c_str(), parsed.help ? stdout : stderr);
    return parsed.help ? 0 : 2;
  }
  const ConvertOptions& o = *parsed.options;
  auto source = FileSource::Open(o.input);
  if (!source) {
    std::fprintf(stderr, "error: cannot open %s: %s\n", o.input.c_str(), source.message().c_str());
    return 1;
  }
  auto header = ReadCodestreamHeader(*source);
  if (!header) {
    std::fprintf(stderr, "error: cannot open %s: %s\n", o.input.c_str(), header.message().c_str());
    return 1;
  }
  if (o.info) {
    const std::string text = HeaderInfoText(*header);
    // Set only on this path; on errors and conversions the caller's string stays as it was.
    if (info_out != nullptr) *info_out = text;
    // Written by length, so a zero byte inside the text would not end the output early.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  return ConvertToTiff(o, *header);
}

}  // namespace lumetra::tilewave
