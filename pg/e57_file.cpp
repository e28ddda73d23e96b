/*
 * Reads E57 scan files: points as a stream, embedded JPEG images as files. Opening a file checks
 * its header, reads the XML section through the checksummed pages into a tree, and turns that tree
 * into scan and image headers; points and pictures are then fetched through the same page reader.
 * Inner code reports trouble by throwing Failure, which the two entry paths, Walk and
 * ExportImages, turn into a message and false. Both consult one process-wide table of alignment
 * stations, so SetAlignmentStations has to be called before them for the alignment to take effect.
 */
#include "pg/e57_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/byte_reader.h"

namespace lumetra::pg::e57src {

namespace {

using base::LoadLE;

// Signature (8 bytes), two 4-byte version numbers and four 8-byte fields: 8 + 8 + 32 = 48.
constexpr size_t kFileHeaderSize = 48;
// These limits bound the memory and recursion that numbers taken from a damaged file could ask
// for. The last one applies to each field's stream separately.
constexpr uint64_t kMaxXmlBytes = 64ull << 20;
constexpr int kMaxXmlDepth = 64;
constexpr size_t kMaxFields = 256;
constexpr size_t kMaxQueuedBytes = 64ull << 20;

// Not derived from std::exception, so a handler for that type does not see it: callers need a
// catch clause of their own for Failure.
struct Failure {
  std::string text;
};

// ---- pages ------------------------------------------------------------------

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Works through one byte from its low bit up, with the bit-reversed CRC-32C polynomial. The
    // table then lets Crc32c take eight bits per step.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0);
    t[i] = c;
  }
  return t;
}

// The register starts with all bits set and is inverted at the end, as CRC-32C demands. The nine
// characters 123456789 give 0xE3069283, a handy check after any change here.
uint32_t Crc32c(const uint8_t* data, size_t n) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The file as its logical byte sequence: each page holds pageSize - 4 bytes of
// content followed by the CRC-32C of that content (stored most significant
// byte first). A page is checked when it is first read.
class PagedFile {
 public:
  // Also closes the file when Open throws after fopen, because the object was fully constructed
  // before Open was called.
  ~PagedFile() {
    if (file_) std::fclose(file_);
  }
  // Has to succeed before any other method is used. The header is read directly from the stream
  // and not through LoadPage, since the page size is only known once the header has been decoded.
  void Open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw Failure{"cannot open the file"};
    struct stat st;
    // fopen may succeed on a directory, and a pipe has no size to check against; only regular
    // files pass.
    if (::fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) throw Failure{"cannot open the file"};
    size_ = static_cast<uint64_t>(st.st_size);
    uint8_t h[kFileHeaderSize];
    if (size_ < kFileHeaderSize || std::fread(h, 1, kFileHeaderSize, file_) != kFileHeaderSize ||
        std::memcmp(h, "ASTM-E57", 8) != 0) {
      throw Failure{"not an E57 file (no ASTM-E57 signature)"};
    }
    major_ = LoadLE<uint32_t>(h + 8);
    physicalLength_ = LoadLE<uint64_t>(h + 16);
    xmlOffset_ = LoadLE<uint64_t>(h + 24);
    xmlLength_ = LoadLE<uint64_t>(h + 32);
    pageSize_ = LoadLE<uint64_t>(h + 40);
    if (major_ != 1) throw Failure{"unsupported E57 version " + std::to_string(major_)};
    // A power of two has no bit in common with the number below it: 1024 & 1023 is 0, while 1000 &
    // 999 is not. The lower limit keeps the payload positive, the upper one bounds the page
    // buffer.
    if (pageSize_ < 64 || pageSize_ > (1u << 20) || (pageSize_ & (pageSize_ - 1)) != 0) {
      throw Failure{"bad page size " + std::to_string(pageSize_)};
    }
    // A file longer than its header says is accepted; the surplus is never reached, because spans
    // are checked against physicalLength_.
    if (physicalLength_ > size_) {
      throw Failure{"file truncated: header says " + std::to_string(physicalLength_) + " bytes, file has " +
                    std::to_string(size_)};
    }
    page_.resize(pageSize_);
  }
  uint64_t xmlOffset() const { return xmlOffset_; }
  uint64_t xmlLength() const { return xmlLength_; }
  uint64_t payload() const { return pageSize_ - 4; }
  // An incomplete last page does not count: 2500 physical bytes in pages of 1024 make two pages,
  // so 2 * 1020 = 2040 logical bytes.
  uint64_t LogicalEnd() const { return (physicalLength_ / pageSize_) * payload(); }

  // Offsets in the file's headers are physical, while lengths run over content only, so an offset
  // is converted before anything is added to it. With pages of 1024, physical 1030 is byte 6 of
  // page 1 and becomes 1020 + 6 = 1026; physical 1022 lies in the checksum and is refused.
  uint64_t ToLogical(uint64_t physical) const {
    const uint64_t within = physical % pageSize_;
    if (within >= payload()) throw Failure{"offset " + std::to_string(physical) + " points into a checksum"};
    return (physical / pageSize_) * payload() + within;
  }

  // Throws unless n bytes from a logical offset lie in the file.
  void CheckSpan(uint64_t logical, uint64_t n) const {
    // Written as a subtraction because logical + n could wrap around for huge values from a
    // header. The first test keeps the subtraction itself from going below zero.
    if (logical > LogicalEnd() || n > LogicalEnd() - logical) {
      throw Failure{"a section reaches past the end of the file"};
    }
  }

  // n bytes from a logical offset.
  void Read(uint64_t logical, uint8_t* out, uint64_t n) {
    CheckSpan(logical, n);
    // Copies page by page. Ten bytes from logical 1015 with a payload of 1020 are five from the
    // end of page 0 and five from the start of page 1, with the checksum between them left out.
    while (n > 0) {
      const uint64_t page = logical / payload();
      const uint64_t within = logical % payload();
      LoadPage(page);
      const uint64_t take = std::min(n, payload() - within);
      std::memcpy(out, page_.data() + within, take);
      out += take;
      n -= take;
      logical += take;
    }
  }

 private:
  // Keeps one page in memory. Sequential reads, such as a packet header followed by its body, thus
  // hit the same page without reading and checking it again.
  void LoadPage(uint64_t page) {
    if (page == loaded_) return;
    if (fseeko(file_, static_cast<off_t>(page * pageSize_), SEEK_SET) != 0 ||
        std::fread(page_.data(), 1, pageSize_, file_) != pageSize_) {
      throw Failure{"read failed at page " + std::to_string(page)};
    }
    const uint8_t* c = page_.data() + payload();
    const uint32_t stored = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
    if (Crc32c(page_.data(), payload()) != stored) {
      // The buffer no longer holds the page that loaded_ names. Without this reset, a later
      // request for that page would be answered with the damaged bytes.
      loaded_ = UINT64_MAX;
      throw Failure{"checksum mismatch in page " + std::to_string(page) + " (damaged file)"};
    }
    loaded_ = page;
  }

  std::FILE* file_ = nullptr;
  uint64_t size_ = 0, physicalLength_ = 0, xmlOffset_ = 0, xmlLength_ = 0, pageSize_ = 1024;
  uint32_t major_ = 0;
  std::vector<uint8_t> page_;
  // Means that no page is loaded. No real page has this number, as a page takes at least 64 bytes.
  uint64_t loaded_ = UINT64_MAX;
};

// ---- XML ----------------------------------------------------------------------

struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attributes;
  // Character data and CDATA sections directly inside the element, joined in order; the text of
  // child elements stays with them.
  std::string text;
  std::vector<std::unique_ptr<XmlNode>> children;

  // Returns the first child of that name, so later duplicates are ignored. Names are compared as
  // written, including any namespace prefix.
  const XmlNode* Child(const std::string& n) const {
    for (const auto& c : children)
      if (c->name == n) return c.get();
    return nullptr;
  }
  // A missing attribute and an empty one look the same here, which is why the number readers below
  // use their fallback for both.
  std::string Attribute(const std::string& n) const {
    const auto it = attributes.find(n);
    return it == attributes.end() ? std::string() : it->second;
  }
};

// The subset of XML that E57 files use: elements, attributes, character data,
// CDATA sections, comments, processing instructions and the five named and
// numeric character references.
class XmlParser {
 public:
  // Keeps a reference, so the text must outlive the parser. The nodes hold copies and may outlive
  // both.
  explicit XmlParser(const std::string& text) : s_(text) {}
  // Stops after the root element's end tag; what follows it is not looked at.
  std::unique_ptr<XmlNode> Parse() {
    SkipMisc();
    if (!Peek('<')) throw Failure{"XML section has no root element"};
    return Element(0);
  }

 private:
  bool Peek(char c) const { return at_ < s_.size() && s_[at_] == c; }
  // compare accepts a position equal to the length but throws beyond it. The code keeps to that by
  // moving at_ only past characters it has found.
  bool StartsWith(const char* t) const { return s_.compare(at_, std::strlen(t), t) == 0; }
  void Expect(const char* t) {
    if (!StartsWith(t)) throw Failure{"XML section is malformed near byte " + std::to_string(at_)};
    at_ += std::strlen(t);
  }
  void SkipTo(const char* t) {
    const size_t found = s_.find(t, at_);
    if (found == std::string::npos) throw Failure{"XML section ends inside a markup"};
    at_ = found + std::strlen(t);
  }
  void SkipSpace() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  void SkipMisc() {
    while (true) {
      SkipSpace();
      if (StartsWith("<?")) {
        SkipTo("?>");
      } else if (StartsWith("<!--")) {
        SkipTo("-->");
      } else if (StartsWith("<!DOCTYPE")) {
        SkipTo(">");
      } else {
        return;
      }
    }
  }
  std::string Name() {
    const size_t start = at_;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '/' || c == '=') break;
      ++at_;
    }
    if (at_ == start) throw Failure{"XML section is malformed near byte " + std::to_string(at_)};
    return s_.substr(start, at_ - start);
  }
  // Decodes the half-open range [from, to). A reference must end within the range and within 16
  // characters, counting the & and the semicolon.
  void AppendDecoded(std::string& out, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      if (s_[i] != '&') {
        out.push_back(s_[i]);
        continue;
      }
      // References are short; looking further would make a long run of '&' quadratic.
      const size_t semi = s_.substr(i, std::min<size_t>(16, to - i)).find(';');
      if (semi == std::string::npos) throw Failure{"XML section has a broken character reference"};
      const size_t end = i + semi;
      const std::string ref = s_.substr(i + 1, end - i - 1);
      if (ref == "lt") out.push_back('<');
      else if (ref == "gt") out.push_back('>');
      else if (ref == "amp") out.push_back('&');
      else if (ref == "quot") out.push_back('"');
      else if (ref == "apos") out.push_back('\'');
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x' || ref[1] == 'X';
        const unsigned long cp = std::strtoul(ref.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
        // UTF-8 of the code point; anything out of range becomes U+FFFD.
        const unsigned long c = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp;
        // For example &#xE9; is 233: 233 >> 6 is 3 and 233 & 63 is 41, which gives the two bytes
        // 0xC3 0xA9.
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (c >> 6)));
          out.push_back(static_cast<char>(0x80 | (c & 63)));
        } else if (c < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (c >> 12)));
          out.push_back(static_cast<char>(0x80 | ((c >> 6) & 63)));
          out.push_back(static_cast<char>(0x80 | (c & 63)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (c >> 18)));
          out.push_back(static_cast<char>(0x80 | ((c >> 12) & 63)));
          out.push_back(static_cast<char>(0x80 | ((c >> 6) & 63)));
          out.push_back(static_cast<char>(0x80 | (c & 63)));
        }
      } else {
        throw Failure{"XML section has an unknown entity &" + ref + ";"};
      }
      // Lands on the semicolon; the loop's own increment steps over it.
      i = end;
    }
  }
  // Entered with at_ on the opening bracket and left just past the end tag or the />. It calls
  // itself for child elements, so the depth limit is what keeps a deeply nested file from
  // exhausting the stack.
  std::unique_ptr<XmlNode> Element(int depth) {
    if (depth > kMaxXmlDepth) throw Failure{"XML section is nested too deeply"};
    Expect("<");
    auto node = std::make_unique<XmlNode>();
    node->name = Name();
    while (true) {
      SkipSpace();
      if (StartsWith("/>")) {
        at_ += 2;
        return node;
      }
      if (Peek('>')) {
        ++at_;
        break;
      }
      const std::string key = Name();
      SkipSpace();
      Expect("=");
      SkipSpace();
      if (!Peek('"') && !Peek('\'')) throw Failure{"XML section has an unquoted attribute"};
      // Only the same kind of quote ends the value; the other kind may stand inside it.
      const char quote = s_[at_++];
      const size_t end = s_.find(quote, at_);
      if (end == std::string::npos) throw Failure{"XML section ends inside an attribute"};
      std::string value;
      AppendDecoded(value, at_, end);
      node->attributes[key] = std::move(value);
      at_ = end + 1;
    }
    while (true) {
      if (at_ >= s_.size()) throw Failure{"XML section ends inside <" + node->name + ">"};
      // The order of these tests matters: end tags, CDATA, comments and processing instructions
      // also begin with <, so the plain test for a child element has to come last.
      if (StartsWith("</")) {
        at_ += 2;
        if (Name() != node->name) throw Failure{"XML section has a mismatched end tag for <" + node->name + ">"};
        SkipSpace();
        Expect(">");
        return node;
      }
      if (StartsWith("<![CDATA[")) {
        at_ += 9;
        const size_t end = s_.find("]]>", at_);
        if (end == std::string::npos) throw Failure{"XML section ends inside a CDATA section"};
        node->text.append(s_, at_, end - at_);
        at_ = end + 3;
      } else if (StartsWith("<!--")) {
        SkipTo("-->");
      } else if (StartsWith("<?")) {
        SkipTo("?>");
      } else if (Peek('<')) {
        node->children.push_back(Element(depth + 1));
      } else {
        // When no further < exists, the text runs to the end of the section, and the next turn of
        // the loop reports the unclosed element.
        const size_t end = std::min(s_.find('<', at_), s_.size());
        AppendDecoded(node->text, at_, end);
        at_ = end;
      }
    }
  }

  const std::string& s_;
  size_t at_ = 0;
};

// Three cases differ: a missing element gives the fallback, a blank one gives 0, and text gives
// its leading number, so 12.5 followed by other characters reads as 12.5. A missing w in a
// rotation is therefore 1, but an empty w element is 0.
double NumberOf(const XmlNode* node, double fallback) {
  if (!node) return fallback;
  const std::string t = node->text;
  if (t.find_first_not_of(" \t\r\n") == std::string::npos) return 0;  // an empty element holds 0
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) throw Failure{"element <" + node->name + "> does not hold a number"};
  return v;
}

double AttributeNumber(const XmlNode& node, const char* name, double fallback) {
  const std::string t = node.Attribute(name);
  if (t.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) throw Failure{"attribute " + std::string(name) + " of <" + node.name + "> is not a number"};
  return v;
}

int64_t AttributeInteger(const XmlNode& node, const char* name, int64_t fallback) {
  const std::string t = node.Attribute(name);
  if (t.empty()) return fallback;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like an error.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str() || errno == ERANGE) {
    throw Failure{"attribute " + std::string(name) + " of <" + node.name + "> is not an integer"};
  }
  return v;
}

// ---- scans ------------------------------------------------------------------

// The "pose" child of a scan or image: rotation w, x, y, z and translation.
void ReadPose(const XmlNode& node, double q[4], double t[3]) {
  // Parts that are missing leave q and t as the caller set them. Scan and Image start from the
  // identity, so a header without a pose means no turn and no shift.
  const XmlNode* pose = node.Child("pose");
  if (!pose) return;
  if (const XmlNode* r = pose->Child("rotation")) {
    q[0] = NumberOf(r->Child("w"), 1);
    q[1] = NumberOf(r->Child("x"), 0);
    q[2] = NumberOf(r->Child("y"), 0);
    q[3] = NumberOf(r->Child("z"), 0);
  }
  if (const XmlNode* tr = pose->Child("translation")) {
    t[0] = NumberOf(tr->Child("x"), 0);
    t[1] = NumberOf(tr->Child("y"), 0);
    t[2] = NumberOf(tr->Child("z"), 0);
  }
}

enum class FieldKind { kInteger, kScaledInteger, kFloat };

// One column of the point records. The order in Scan::fields is that of the prototype and must
// stay so, because stream i of a data packet belongs to field i.
struct Field {
  std::string name;
  FieldKind kind = FieldKind::kInteger;
  int bits = 0;  // per value in the byte stream
  // The stream stores the distance from this value, not the value itself.
  int64_t minimum = 0;
  double scale = 1, offset = 0;
};

struct Scan {
  std::string name, guid;
  double q[4] = {1, 0, 0, 0};  // w, x, y, z
  double t[3] = {0, 0, 0};
  double intensityMin = 0, intensityMax = 0;
  uint64_t fileOffset = 0, recordCount = 0;
  std::vector<Field> fields;
  // Positions in fields, or -1 when the prototype lacks the field. The three colours are either
  // all set or all -1.
  int x = -1, y = -1, z = -1, invalid = -1, intensity = -1, red = -1, green = -1, blue = -1;
  bool declaresColour = false;  // the prototype has colorRed, whether or not green and blue follow
  bool hasPoints = false;
  std::string unreadable;       // why the header could not be read; empty when it was
};

int BitsFor(int64_t minimum, int64_t maximum) {
  if (maximum < minimum) throw Failure{"a point field has maximum below minimum"};
  // Subtracted as unsigned, since the full 64-bit range would overflow a signed difference. A
  // range of 0 to 255 needs 8 bits, 0 to 256 needs 9, equal limits need none, and INT64_MIN to
  // INT64_MAX needs 64.
  const uint64_t range = static_cast<uint64_t>(maximum) - static_cast<uint64_t>(minimum);
  int bits = 0;
  while (bits < 64 && (range >> bits) != 0) ++bits;
  return bits;
}

Scan ReadScan(const XmlNode& node) {
  Scan scan;
  if (const XmlNode* n = node.Child("name")) scan.name = n->text;
  if (const XmlNode* g = node.Child("guid")) scan.guid = g->text;
  ReadPose(node, scan.q, scan.t);
  const XmlNode* points = node.Child("points");
  // A scan without points is valid; hasPoints stays false and Walk passes over it.
  if (!points) return scan;
  if (points->Attribute("type") != "CompressedVector") throw Failure{"scan points are not a compressed vector"};
  scan.hasPoints = true;
  // A missing offset becomes the largest 64-bit number. Its remainder by any power-of-two page
  // size falls into the checksum, so ToLogical refuses it once points are to be read.
  scan.fileOffset = static_cast<uint64_t>(AttributeInteger(*points, "fileOffset", -1));
  const int64_t count = AttributeInteger(*points, "recordCount", 0);
  if (count < 0) throw Failure{"a scan has a negative record count"};
  scan.recordCount = static_cast<uint64_t>(count);
  const XmlNode* proto = points->Child("prototype");
  if (!proto) throw Failure{"scan points have no prototype"};
  if (proto->children.size() > kMaxFields) throw Failure{"scan prototype has too many fields"};
  for (const auto& c : proto->children) {
    Field f;
    f.name = c->name;
    const std::string type = c->Attribute("type");
    if (type == "Float") {
      f.kind = FieldKind::kFloat;
      // Without a precision attribute a float takes 64 bits.
      f.bits = c->Attribute("precision") == "single" ? 32 : 64;
    } else if (type == "Integer" || type == "ScaledInteger") {
      f.kind = type == "Integer" ? FieldKind::kInteger : FieldKind::kScaledInteger;
      // Missing limits stand for the whole 64-bit range, so such a field takes 64 bits per value.
      f.minimum = AttributeInteger(*c, "minimum", INT64_MIN);
      f.bits = BitsFor(f.minimum, AttributeInteger(*c, "maximum", INT64_MAX));
      if (f.kind == FieldKind::kScaledInteger) {
        f.scale = AttributeNumber(*c, "scale", 1);
        f.offset = AttributeNumber(*c, "offset", 0);
      }
    } else {
      throw Failure{"point field " + f.name + " has the unsupported type \"" + type + "\""};
    }
    scan.fields.push_back(f);
  }
  const auto index = [&](const char* n) {
    for (size_t i = 0; i < scan.fields.size(); ++i)
      if (scan.fields[i].name == n) return static_cast<int>(i);
    return -1;
  };
  scan.x = index("cartesianX");
  scan.y = index("cartesianY");
  scan.z = index("cartesianZ");
  scan.invalid = index("cartesianInvalidState");
  scan.intensity = index("intensity");
  scan.red = index("colorRed");
  scan.green = index("colorGreen");
  scan.blue = index("colorBlue");
  // Must come before the next line, which drops an incomplete set of colours. ProbeFile still
  // reports colour for such a scan.
  scan.declaresColour = scan.red >= 0;
  if (scan.red < 0 || scan.green < 0 || scan.blue < 0) scan.red = scan.green = scan.blue = -1;
  // Intensity limits from the header, else from an integer field's own range.
  if (const XmlNode* limits = node.Child("intensityLimits")) {
    scan.intensityMin = NumberOf(limits->Child("intensityMinimum"), 0);
    scan.intensityMax = NumberOf(limits->Child("intensityMaximum"), 0);
  } else if (scan.intensity >= 0 && scan.fields[scan.intensity].kind != FieldKind::kFloat) {
    const XmlNode& f = *proto->children[scan.intensity];
    const Field& field = scan.fields[scan.intensity];
    // The limits of a scaled field are raw integers, while decoded values are scaled, so both ends
    // are converted. A maximum of 1000 with scale 0.001 and offset 0 becomes 1.
    const double s = field.kind == FieldKind::kScaledInteger ? field.scale : 1;
    const double o = field.kind == FieldKind::kScaledInteger ? field.offset : 0;
    scan.intensityMin = AttributeInteger(f, "minimum", 0) * s + o;
    scan.intensityMax = AttributeInteger(f, "maximum", 0) * s + o;
  }
  return scan;
}

// ---- compressed vectors -------------------------------------------------------

// The bytes of one field's stream not yet decoded, and the bit where the next
// value starts.
struct StreamQueue {
  std::vector<uint8_t> bytes;
  uint64_t bit = 0;
  // Whole values that can still be taken. A constant field uses no bits and so never holds the
  // others back; the early return also avoids a division by zero.
  uint64_t Available(int bits) const {
    if (bits == 0) return UINT64_MAX;
    return (bytes.size() * 8 - bit) / static_cast<uint64_t>(bits);
  }
  // Fills the value from its low bits up, and reads each byte from its low bit up. Twelve bits
  // from bit 4 of the bytes A5 3C are A, then 3C placed above it: 0x3CA. There is no bounds check,
  // so the caller has to consult Available first.
  uint64_t Take(int bits) {
    uint64_t v = 0;
    int got = 0;
    while (got < bits) {
      const uint64_t byte = bytes[bit >> 3];
      const int shift = static_cast<int>(bit & 7);
      const int take = std::min(8 - shift, bits - got);
      v |= ((byte >> shift) & ((1u << take) - 1)) << got;
      got += take;
      bit += static_cast<uint64_t>(take);
    }
    return v;
  }
  // Drops bytes that are used up but keeps one that is partly read: at bit 13 one byte goes and
  // bit becomes 5. Called once per stream and packet, since every call moves the remaining bytes.
  void Compact() {
    const size_t used = bit >> 3;
    if (used == 0) return;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
    bit -= used * 8;
  }
};

double Value(const Field& f, StreamQueue& q) {
  const uint64_t raw = q.Take(f.bits);
  switch (f.kind) {
    case FieldKind::kFloat:
      if (f.bits == 32) {
        float v;
        const uint32_t r = static_cast<uint32_t>(raw);
        std::memcpy(&v, &r, 4);
        return v;
      } else {
        double v;
        std::memcpy(&v, &raw, 8);
        return v;
      }
    case FieldKind::kInteger:
      // The sum is formed unsigned so that it wraps instead of overflowing, then read as signed:
      // minimum -100 with raw 30 gives -70.
      return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(f.minimum) + raw));
    case FieldKind::kScaledInteger:
      return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(f.minimum) + raw)) * f.scale + f.offset;
  }
  return 0;
}

uint16_t ToU16(double v) {
  // Written as a negation so that NaN also ends up as 0; converting NaN or an oversized value to
  // an integer would be undefined.
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

// Walks the records of one scan; fn returns false to stop.
template <typename Fn>
bool ReadScanPoints(PagedFile& file, const Scan& scan, Fn&& fn, uint64_t* nonFinite) {
  // Returns before the offset is looked at, so an empty scan may have a meaningless one. For other
  // scans x, y and z must be valid field positions, which Walk has checked.
  if (scan.recordCount == 0) return true;
  uint8_t h[32];
  const uint64_t start = file.ToLogical(scan.fileOffset);
  file.Read(start, h, 32);
  if (h[0] != 1) throw Failure{"scan \"" + scan.name + "\" has a damaged compressed-vector header"};
  const uint64_t sectionLength = LoadLE<uint64_t>(h + 8);
  const uint64_t dataPhysical = LoadLE<uint64_t>(h + 16);
  // The length counts logical bytes. Taking the minimum keeps the subtraction from wrapping when
  // start lies beyond the end.
  if (sectionLength < 32 || sectionLength > file.LogicalEnd() - std::min(file.LogicalEnd(), start)) {
    throw Failure{"scan \"" + scan.name + "\" has a compressed vector larger than the file"};
  }
  const uint64_t sectionEnd = start + sectionLength;
  // start, packet and sectionEnd are all logical offsets; only the value in the header is
  // physical.
  uint64_t packet = file.ToLogical(dataPhysical);
  if (packet < start + 32 || packet >= sectionEnd) {
    throw Failure{"scan \"" + scan.name + "\" has its data outside its section"};
  }
  const size_t nf = scan.fields.size();
  std::vector<StreamQueue> queues(nf);
  std::vector<uint8_t> body;
  std::vector<double> values(nf);
  uint64_t done = 0;
  const double lo = scan.intensityMin, span = scan.intensityMax - scan.intensityMin;
  const double w = scan.q[0], ux = scan.q[1], uy = scan.q[2], uz = scan.q[3];
  while (done < scan.recordCount) {
    if (packet + 4 > sectionEnd) {
      throw Failure{"scan \"" + scan.name + "\" ends after " + std::to_string(done) + " of " +
                    std::to_string(scan.recordCount) + " points"};
    }
    uint8_t ph[6];
    file.Read(packet, ph, 4);
    // The packet stores its length minus one: 1023 means 1024 bytes. The length is thus at least
    // 1, and the loop always moves on.
    const uint64_t length = uint64_t{LoadLE<uint16_t>(ph + 2)} + 1;
    if (length > sectionEnd - packet) throw Failure{"scan \"" + scan.name + "\" has a packet past its section"};
    if (ph[0] == 1) {
      if (length < 6) throw Failure{"scan \"" + scan.name + "\" has a damaged data packet"};
      body.resize(length);
      file.Read(packet, body.data(), length);
      const size_t count = LoadLE<uint16_t>(body.data() + 4);
      if (count != nf) throw Failure{"scan \"" + scan.name + "\" has packets whose stream count differs from its prototype"};
      // The stream bytes follow a 6-byte header and one 2-byte length per stream; with three
      // streams they begin at byte 12.
      size_t at = 6 + 2 * count;
      if (at > length) throw Failure{"scan \"" + scan.name + "\" has a damaged data packet"};
      for (size_t i = 0; i < count; ++i) {
        const size_t n = LoadLE<uint16_t>(body.data() + 6 + 2 * i);
        if (n > length - at) throw Failure{"scan \"" + scan.name + "\" has a damaged data packet"};
        StreamQueue& q = queues[i];
        // Done before the size check, so that the limit applies to bytes still waiting. A stream
        // that keeps growing because another one delivers nothing is then caught.
        q.Compact();
        if (q.bytes.size() + n > kMaxQueuedBytes) throw Failure{"scan \"" + scan.name + "\" has unbalanced streams"};
        q.bytes.insert(q.bytes.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                       body.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
      }
      // A record is complete only when every stream holds its value, and streams need not break at
      // the same record. If three fields have 100, 100 and 97 values ready, 97 records are decoded
      // and the rest waits for the next packet.
      uint64_t ready = scan.recordCount - done;
      bool anyBits = false;
      for (size_t i = 0; i < nf; ++i) {
        ready = std::min(ready, queues[i].Available(scan.fields[i].bits));
        anyBits = anyBits || scan.fields[i].bits > 0;
      }
      // Records are counted by the bits they take; a prototype whose every
      // field is constant stores nothing and could claim any count.
      if (!anyBits) throw Failure{"scan \"" + scan.name + "\" stores no point data (every field is constant)"};
      for (uint64_t r = 0; r < ready; ++r) {
        // Every field is decoded even when the point is then dropped; otherwise the streams would
        // fall out of step for all later records.
        for (size_t i = 0; i < nf; ++i) values[i] = Value(scan.fields[i], queues[i]);
        ++done;
        // Counts as read but is neither handed on nor added to nonFinite.
        if (scan.invalid >= 0 && values[scan.invalid] != 0) continue;
        const double px = values[scan.x], py = values[scan.y], pz = values[scan.z];
        // s = 2 (u x p); world = p + w s + u x s + t
        const double sx = 2 * (uy * pz - uz * py), sy = 2 * (uz * px - ux * pz), sz = 2 * (ux * py - uy * px);
        SourcePoint p;
        // For a unit quaternion this equals q p q* at lower cost. A quarter turn about z (w = uz =
        // 0.7071) takes (1, 0, 0) to s = (0, 1.414, 0), then x = 1 - 1 = 0 and y = 0 + 1 = 1,
        // before the shift.
        p.x = px + w * sx + (uy * sz - uz * sy) + scan.t[0];
        p.y = py + w * sy + (uz * sx - ux * sz) + scan.t[1];
        p.z = pz + w * sz + (ux * sy - uy * sx) + scan.t[2];
        // A coordinate that is no number (a float field may hold NaN or an
        // infinity) puts the point nowhere: it is no valid point.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
          if (nonFinite) ++*nonFinite;
          continue;
        }
        if (scan.red >= 0) {
          // Colours are cut to 16 bits but not rescaled: an 8-bit 255 stays 255.
          p.red = ToU16(values[scan.red]);
          p.green = ToU16(values[scan.green]);
          p.blue = ToU16(values[scan.blue]);
        }
        if (scan.intensity >= 0 && span > 0) {
          // Stretches the header's limits to the full 16 bits: with limits 0 and 2000, a value of
          // 500 is 0.25 and becomes 16384. Limits that span nothing skip this step, which also
          // avoids dividing by zero.
          const double v = std::clamp((values[scan.intensity] - lo) / span, 0.0, 1.0);
          p.intensity = static_cast<uint16_t>(std::lround(v * 65535));
        }
        if (!fn(p, scan)) return false;
      }
    } else if (ph[0] != 0 && ph[0] != 2) {
      throw Failure{"scan \"" + scan.name + "\" has a packet of unknown type " + std::to_string(ph[0])};
    }
    // Index packets (0) and empty packets (2) are passed over by their length alone.
    packet += length;
  }
  return true;
}

struct Image {
  std::string name, guid, sensorModel, scanGuid;
  double q[4] = {1, 0, 0, 0}, t[3] = {0, 0, 0};
  bool pinhole = false;
  // The physical offset of the blob section, whose own 16-byte header comes before the JPEG bytes;
  // the length counts the JPEG bytes only.
  uint64_t jpegOffset = 0, jpegLength = 0;
  int64_t width = 0, height = 0;
  double focal = 0, pixelWidth = 0, pixelHeight = 0, ppx = 0, ppy = 0;
};

struct E57File {
  PagedFile file;
  std::vector<Scan> scans;
  std::vector<Image> images;
};

std::string TextOf(const XmlNode* node) { return node ? node->text : std::string(); }

// An image side in pixels; 0 (the image is then left out) for a value that is
// not a number from 1 to INT32_MAX, as a damaged header may hold.
int64_t ImageSideOf(const XmlNode* node) {
  const double v = NumberOf(node, 0);
  // NaN fails the first comparison. The range is tested before the cast because converting a
  // double that does not fit is undefined.
  return v >= 1 && v <= static_cast<double>(INT32_MAX) ? static_cast<int64_t>(v) : 0;
}

Image ReadImage(const XmlNode& node) {
  Image im;
  im.name = TextOf(node.Child("name"));
  im.guid = TextOf(node.Child("guid"));
  im.sensorModel = TextOf(node.Child("sensorModel"));
  im.scanGuid = TextOf(node.Child("associatedData3DGuid"));
  ReadPose(node, im.q, im.t);
  if (const XmlNode* p = node.Child("pinholeRepresentation")) {
    if (const XmlNode* jpeg = p->Child("jpegImage")) {
      im.jpegOffset = static_cast<uint64_t>(AttributeInteger(*jpeg, "fileOffset", 0));
      // A negative length becomes 0, which makes pinhole false below, instead of wrapping to a
      // huge unsigned number.
      im.jpegLength = static_cast<uint64_t>(std::max<int64_t>(0, AttributeInteger(*jpeg, "length", 0)));
    }
    im.width = ImageSideOf(p->Child("imageWidth"));
    im.height = ImageSideOf(p->Child("imageHeight"));
    im.focal = NumberOf(p->Child("focalLength"), 0);
    im.pixelWidth = NumberOf(p->Child("pixelWidth"), 0);
    im.pixelHeight = NumberOf(p->Child("pixelHeight"), 0);
    im.ppx = NumberOf(p->Child("principalPointX"), 0);
    im.ppy = NumberOf(p->Child("principalPointY"), 0);
    // Gathers what an export needs into one flag, so ExportImages tests only this. The principal
    // point is not part of it: a missing one reads as 0.
    im.pinhole = im.jpegLength > 0 && im.width > 0 && im.height > 0 && im.focal > 0 && im.pixelWidth > 0 &&
                 im.pixelHeight > 0 && im.width <= INT32_MAX && im.height <= INT32_MAX;
  }
  return im;
}

// One table for the whole process, created on first use. FindAlignmentStation hands out pointers
// into it, so it must not be replaced while a walk or an export is running.
std::vector<AlignmentStation>& StationTable() {
  static std::vector<AlignmentStation> table;
  return table;
}

// Drops the folder and lowers ASCII letters only; other bytes stay as they are.
std::string LowerName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The unit quaternion and translation of a station.
void StationPose(const AlignmentStation& s, double q[4], double t[3]) {
  // Stations need not come with a unit quaternion, but it must not be zero, as its length is the
  // divisor.
  const double norm = std::sqrt(s.q[0] * s.q[0] + s.q[1] * s.q[1] + s.q[2] * s.q[2] + s.q[3] * s.q[3]);
  for (int i = 0; i < 4; ++i) q[i] = s.q[i] / norm;
  for (int i = 0; i < 3; ++i) t[i] = s.t[i];
}

// As a rotation the product applies b first, then a, so the order of arguments matters. The result
// is built in locals, so out may be one of the inputs.
void QuatMultiply(const double a[4], const double b[4], double out[4]) {
  const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  out[0] = w, out[1] = x, out[2] = y, out[3] = z;
}

// The vector part of q (0, v) q*.
void QuatRotate(const double q[4], const double v[3], double out[3]) {
  const double p[4] = {0, v[0], v[1], v[2]}, c[4] = {q[0], -q[1], -q[2], -q[3]};
  double a[4], b[4];
  QuatMultiply(q, p, a);
  QuatMultiply(a, c, b);
  out[0] = b[1], out[1] = b[2], out[2] = b[3];
}

void OpenFile(const std::filesystem::path& path, E57File& f) {
  f.file.Open(path);
  const uint64_t length = f.file.xmlLength();
  if (length == 0 || length > kMaxXmlBytes) throw Failure{"bad XML section length " + std::to_string(length)};
  // Checked against the file before the text is sized from the header.
  const uint64_t xmlStart = f.file.ToLogical(f.file.xmlOffset());
  f.file.CheckSpan(xmlStart, length);
  std::string xml(length, '\0');
  f.file.Read(xmlStart, reinterpret_cast<uint8_t*>(xml.data()), length);
  const std::unique_ptr<XmlNode> root = XmlParser(xml).Parse();
  if (root->name != "e57Root") throw Failure{"XML section's root is not e57Root"};
  // A scan whose header cannot be read keeps its place: the walk stops there
  // and names it, after handing on the scans before it.
  if (const XmlNode* data3D = root->Child("data3D")) {
    for (const auto& child : data3D->children) {
      try {
        f.scans.push_back(ReadScan(*child));
      } catch (const Failure& failure) {
        Scan unreadable;
        // An empty text means that the header was readable, so the placeholder needs some text.
        // Its place in the list keeps later scans at the index by which stations refer to them.
        unreadable.unreadable = failure.text.empty() ? "unreadable scan header" : failure.text;
        f.scans.push_back(std::move(unreadable));
      }
    }
  }
  // An image whose header cannot be read keeps its place as a picture that
  // is left out: it costs the export one image and the points nothing.
  if (const XmlNode* images = root->Child("images2D")) {
    for (const auto& child : images->children) {
      try {
        f.images.push_back(ReadImage(*child));
      } catch (const Failure&) {
        // A default Image has pinhole false, so ExportImages counts it as skipped and the numbers
        // of later images do not shift.
        f.images.emplace_back();
      }
    }
  }
}

// The walk over every valid point of every scan; fn(point, scan) returns false to stop.
template <typename Fn>
bool Walk(const std::filesystem::path& path, Fn&& fn, int32_t* scanCount, int32_t* identityScans,
          uint64_t* nonFinitePoints, std::string* error) {
  try {
    E57File f;
    OpenFile(path, f);
    // Counts every scan header, also those without points.
    if (scanCount) *scanCount = static_cast<int32_t>(f.scans.size());
    for (size_t index = 0; index < f.scans.size(); ++index) {
      Scan& scan = f.scans[index];
      if (!scan.unreadable.empty()) {
        if (error) *error = "E57 scan " + std::to_string(index) + " has an unreadable header: " + path.string();
        return false;
      }
      // Comes before the next checks, so a scan without points needs neither Cartesian fields nor
      // a station.
      if (!scan.hasPoints || scan.recordCount == 0) continue;
      if (scan.x < 0 || scan.y < 0 || scan.z < 0) {
        if (error) {
          *error = "E57 scan \"" + scan.name +
                   "\" stores spherical coordinates only, which this reader does not convert: " + path.string();
        }
        return false;
      }
      // Has to run before the alignment overwrites the pose: the count is about poses stored in
      // the file.
      if (identityScans && std::abs(scan.q[0] - 1) < 1e-12 && std::abs(scan.q[1]) < 1e-12 &&
          std::abs(scan.q[2]) < 1e-12 && std::abs(scan.q[3]) < 1e-12 && std::abs(scan.t[0]) < 1e-12 &&
          std::abs(scan.t[1]) < 1e-12 && std::abs(scan.t[2]) < 1e-12) {
        ++*identityScans;
      }
      if (!StationTable().empty()) {
        // The alignment's pose replaces the header's.
        const AlignmentStation* station = FindAlignmentStation(path, static_cast<int32_t>(index));
        if (!station) {
          if (error) {
            *error = "the alignment has no pose for scan " + std::to_string(index) + " (\"" + scan.name + "\") of " +
                     path.filename().string();
          }
          return false;
        }
        StationPose(*station, scan.q, scan.t);
      }
      // A callback that stops the walk is no error, so the result is true and the remaining scans
      // are not read.
      if (!ReadScanPoints(f.file, scan, fn, nonFinitePoints)) return true;
    }
    return true;
  } catch (const Failure& failure) {
    // The callback may already have received points from before the damage; on false the caller
    // has to discard what it gathered.
    if (error) *error = "E57 error reading " + path.string() + ": " + failure.text;
  } catch (const std::exception& e) {
    if (error) *error = "error reading " + path.string() + ": " + e.what();
  }
  return false;
}

}  // namespace

uint32_t PageChecksum(const uint8_t* data, size_t size) { return Crc32c(data, size); }

// Replaces the whole table. An empty list switches the alignment off, and pointers from earlier
// lookups become invalid.
void SetAlignmentStations(std::vector<AlignmentStation> stations) { StationTable() = std::move(stations); }
const std::vector<AlignmentStation>& AlignmentStations() { return StationTable(); }

// Matches by file name without folder or ASCII case, so /a/Scan.E57 finds a station listed for
// scan.e57. The scan number is the position in data3D, counted from 0. Of duplicate stations the
// first wins.
const AlignmentStation* FindAlignmentStation(const std::filesystem::path& path, int32_t scan) {
  const std::string key = LowerName(path);
  for (const AlignmentStation& s : StationTable())
    if (s.scan == scan && LowerName(std::filesystem::path(s.file)) == key) return &s;
  return nullptr;
}

// When it fails part way, images already written stay in the folder and their entries stay in
// records.
bool ExportImages(const std::filesystem::path& path, const std::filesystem::path& folder,
                  std::vector<ImageRecord>& records, int32_t& skipped, std::string* error) {
  records.clear();
  skipped = 0;
  const std::string fileName = path.filename().string();
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  try {
    E57File f;
    OpenFile(path, f);
    // Without images the folder is not created and the stations are not consulted.
    if (f.images.empty()) return true;
    // With an alignment, each scan's correction from its stored pose to its
    // station's; a scan whose header cannot be read gives none.
    std::map<std::string, std::pair<std::array<double, 4>, std::array<double, 3>>> corrections;
    if (!StationTable().empty()) {
      for (size_t i = 0; i < f.scans.size(); ++i) {
        const Scan& scan = f.scans[i];
        if (!scan.unreadable.empty()) continue;
        const AlignmentStation* station = FindAlignmentStation(path, static_cast<int32_t>(i));
        // Stricter than Walk: every scan with a readable header needs a station, even one without
        // points.
        if (!station) {
          return fail("the alignment has no pose for scan " + std::to_string(i) + " (\"" + scan.name + "\") of " +
                      fileName);
        }
        double qa[4], ta[3];
        StationPose(*station, qa, ta);
        const double n = std::sqrt(scan.q[0] * scan.q[0] + scan.q[1] * scan.q[1] + scan.q[2] * scan.q[2] +
                                   scan.q[3] * scan.q[3]);
        if (!(n > 0)) return fail("scan " + std::to_string(i) + " of " + fileName + " has a zero rotation");
        const double qsConj[4] = {scan.q[0] / n, -scan.q[1] / n, -scan.q[2] / n, -scan.q[3] / n};
        std::array<double, 4> qd;
        // The correction undoes the stored rotation and then applies the station's; for a unit
        // quaternion the conjugate is the inverse.
        QuatMultiply(qa, qsConj, qd.data());
        double moved[3];
        QuatRotate(qd.data(), scan.t, moved);
        // Chosen so that the scan's stored origin lands on the station. Without turns, a scan
        // stored at (10, 0, 0) whose station is at (12, 0, 1) gives the shift (2, 0, 1), and an
        // image at (10, 5, 0) moves to (12, 5, 1).
        corrections[scan.guid] = {qd, {ta[0] - moved[0], ta[1] - moved[1], ta[2] - moved[2]}};
      }
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create image folder " + folder.string() + ": " + ec.message());
    std::vector<uint8_t> bytes;
    for (size_t j = 0; j < f.images.size(); ++j) {
      const Image& im = f.images[j];
      if (!im.pinhole) {
        ++skipped;
        continue;
      }
      // A blob section: a 16-byte header, then the bytes.
      uint8_t h[16];
      const uint64_t start = f.file.ToLogical(im.jpegOffset);
      f.file.Read(start, h, 16);
      // The section length at byte 8 includes the 16-byte header, so it must be at least that much
      // more than the JPEG length.
      if (h[0] != 0 || LoadLE<uint64_t>(h + 8) < 16 + im.jpegLength || im.jpegLength > (1ull << 31)) {
        return fail("short read on image " + std::to_string(j) + " of " + fileName);
      }
      // The image must lie in the file before the buffer is sized from its length.
      f.file.CheckSpan(start + 16, im.jpegLength);
      bytes.resize(im.jpegLength);
      f.file.Read(start + 16, bytes.data(), im.jpegLength);
      char name[32];
      // Numbered by position in the file, so skipped images leave gaps: if image 1 is skipped,
      // img_000.jpg is followed by img_002.jpg.
      std::snprintf(name, sizeof name, "img_%03zu.jpg", j);
      const std::filesystem::path out = folder / name;
      // Whole or not at all: a failed or killed export leaves no cut image.
      // A file that cannot be made or replaced is not written; one whose
      // bytes did not all go out failed on the way.
      base::AtomicWriteError step;
      const base::Status wrote = base::WriteFileAtomic(
          out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &step);
      if (!wrote) {
        return fail((step.step == base::AtomicWriteStep::kWriteTemp ? "write failed on " : "cannot write ") +
                    out.string() + ": " + wrote.message());
      }
      ImageRecord r;
      r.index = static_cast<int32_t>(j);
      r.name = im.name;
      r.sensorModel = im.sensorModel;
      r.scanGuid = im.scanGuid;
      std::copy(im.q, im.q + 4, r.q);
      std::copy(im.t, im.t + 3, r.t);
      if (!StationTable().empty()) {
        const auto found = corrections.find(im.scanGuid);
        if (found == corrections.end()) {
          return fail("image " + std::to_string(j) + " of " + fileName +
                      " belongs to no scan of the file: it cannot follow the alignment");
        }
        const auto& [qd, td] = found->second;
        double q[4], t[3];
        // Image poses are given in the same world frame as the stored scan poses, so the
        // correction is applied after the image's own pose: its rotation goes on the left, and the
        // position is turned before it is shifted.
        QuatMultiply(qd.data(), im.q, q);
        QuatRotate(qd.data(), im.t, t);
        std::copy(q, q + 4, r.q);
        for (int a = 0; a < 3; ++a) r.t[a] = t[a] + td[a];
      }
      // The casts cannot lose anything, as ImageSideOf lets no side above INT32_MAX through.
      r.width = static_cast<int32_t>(im.width);
      r.height = static_cast<int32_t>(im.height);
      r.focalLengthM = im.focal;
      r.pixelWidthM = im.pixelWidth;
      r.pixelHeightM = im.pixelHeight;
      r.principalPointX = im.ppx;
      r.principalPointY = im.ppy;
      r.fileName = name;
      records.push_back(std::move(r));
    }
    return true;
  } catch (const Failure& failure) {
    return fail("E57 error while reading images: " + failure.text);
  } catch (const std::exception& e) {
    return fail(std::string("error while reading images: ") + e.what());
  }
}

// Adds to what probe already holds, so it expects a fresh one.
bool ProbeFile(const std::filesystem::path& path, Probe& probe, std::string* error) {
  std::vector<uint32_t> bins;
  uint64_t sampled = 0;
  const bool walked = Walk(
      path,
      [&](const SourcePoint& p, const Scan& scan) {
        // The first point sets the bounds; starting from zeros would wrongly draw the origin into
        // them.
        if (!probe.hasBounds) {
          probe.minX = probe.maxX = p.x;
          probe.minY = probe.maxY = p.y;
          probe.minZ = probe.maxZ = p.z;
          probe.hasBounds = true;
        } else {
          probe.minX = std::min(probe.minX, p.x);
          probe.maxX = std::max(probe.maxX, p.x);
          probe.minY = std::min(probe.minY, p.y);
          probe.maxY = std::max(probe.maxY, p.y);
          probe.minZ = std::min(probe.minZ, p.z);
          probe.maxZ = std::max(probe.maxZ, p.z);
        }
        ++probe.pointCount;
        // Set per delivered point, so a scan whose points are all invalid does not make the file
        // count as coloured.
        probe.hasRgb = probe.hasRgb || scan.declaresColour;
        probe.hasIntensity = probe.hasIntensity || scan.intensity >= 0;
        // The colour maximum and the intensity histogram rest on the first two million points;
        // bounds and counts cover all of them.
        if (sampled < 2'000'000) {
          probe.maxColour = std::max({probe.maxColour, p.red, p.green, p.blue});
          if (bins.empty()) bins.assign(65536, 0);
          ++bins[p.intensity];
          ++sampled;
        }
        return true;
      },
      &probe.scanCount, &probe.identityPoseScans, &probe.nonFinitePoints, error);
  if (!walked) return false;
  if (probe.pointCount == 0) {
    if (error) *error = "E57 holds no valid points: " + path.string();
    return false;
  }
  if (probe.hasIntensity && sampled > 0) {
    // For 100 samples the threshold is 99, and the result is the lowest intensity that at least 99
    // samples do not exceed. A few glaring points thus do not set the value.
    const uint64_t threshold = static_cast<uint64_t>(sampled * 0.995);
    uint64_t sum = 0;
    for (uint32_t v = 0; v < 65536; ++v) {
      sum += bins[v];
      if (sum >= threshold) {
        probe.intensityP995 = v;
        break;
      }
    }
  }
  return true;
}

// Empty when nothing was left out. With 97 valid points and 3 dropped ones it says 3 of 100;
// points that the file itself marks invalid are in neither number.
std::string NonFinitePointsLine(const Probe& probe) {
  if (probe.nonFinitePoints == 0) return {};
  return "  points without finite coordinates left out: " + std::to_string(probe.nonFinitePoints) + " of " +
         std::to_string(probe.pointCount + probe.nonFinitePoints);
}

// True means either that all points were delivered or that fn ended the walk; a caller that needs
// to tell these apart has to note it in fn.
bool StreamFile(const std::filesystem::path& path, const std::function<bool(const SourcePoint&)>& fn,
                std::string* error) {
  return Walk(path, [&](const SourcePoint& p, const Scan&) { return fn(p); }, nullptr, nullptr, nullptr, error);
}

}  // namespace lumetra::pg::e57src
