/*
 * Tests the XML document parser and writer: parse settings, error reports, the writer's CR LF and
 * tab layout, and agreement with libxml2's xmllint and Python's expat. Those tools run as separate
 * processes on texts written to per-process temporary files. Dump flattens a parsed tree into one
 * line per node, and ExpatDump builds the same lines from expat, so the two trees are compared as
 * plain strings. The libxml2 test parses every case and writes back what the engine accepted. It
 * then lints originals and written texts in one batch, pairing entry i with entry count + i.
 */
#include "HighLevel/XML/XMLDoc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HighLevel/XML/XMLEntityTable.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLWriteOptions.h"
#include "LowLevel/Core/Buffer.h"

using namespace Mirovia::EngineCore;

namespace {

// Builds the std::string from the first GetCharacterCount() units of the buffer instead of reading
// up to a terminator.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

std::string TempPath(const std::string& name) {
  // The process id keeps concurrent runs of the test binary from sharing files; pid 4242 and name
  // "file.xml" give <tmp>/xmldoc_4242_file.xml.
  return std::string(MIROVIA_TEST_TMP) + "/xmldoc_" + std::to_string(getpid()) + "_" + name;
}

bool WriteFile(const std::string& path, const std::string& content) {
  // Binary mode writes the bytes exactly as given, with no newline translation, and trunc drops
  // anything left from an earlier run; the result is false once the stream has failed.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  return static_cast<bool>(file);
}

struct CommandResult {
  // Stays -1 when popen fails or the child does not exit normally.
  int status = -1;
  std::string output;
};

// Runs a shell command; its standard output and exit status.
CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  // A failed popen returns the defaults: status -1 and no output.
  if (!pipe) return result;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  const int status = pclose(pipe);
  // Only a normal exit yields its code; termination by a signal maps to -1, like a failed popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// What libxml2 says of a text: whether it is well-formed, and its canonical
// form with blank-only text nodes between elements dropped (what remains
// when indentation is not counted).
struct XmllintVerdict {
  bool accepted = false;
  // Empty when no canonical form was asked for or xmllint produced none, because reading a missing
  // .c14n file yields an empty string.
  std::string canonical;
};

// One xmllint run judges every text (its messages name the file they are
// about); canonical forms are made only where asked. Starting processes
// from a sanitised test binary is slow, so everything runs in one shell.
std::vector<XmllintVerdict> RunXmllint(const std::vector<std::string>& texts,
                                       const std::vector<bool>& wantCanonical = {}) {
  // files collects every quoted path for the single --noout run.
  std::string files;
  std::string script;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string path = TempPath("lint" + std::to_string(i) + ".xml");
    WriteFile(path, texts[i]);
    files += " '" + path + "'";
    // wantCanonical may be shorter than texts; missing entries count as false.
    if (i < wantCanonical.size() && wantCanonical[i]) {
      script += "xmllint --noblanks --c14n '" + path + "' > '" + path + ".c14n' 2>/dev/null\n";
    }
  }
  const std::string errorsPath = TempPath("lint.errors");
  // The --noout run comes last and sends all its messages to one file; each message line starts
  // with the path of the file it concerns.
  script += "xmllint --noout" + files + " 2> '" + errorsPath + "'\n";
  const std::string scriptPath = TempPath("lint.sh");
  WriteFile(scriptPath, script);
  // The exit status is not read; verdicts come only from the error lines, matched per file.
  Run("sh '" + scriptPath + "'");

  std::vector<std::string> errorLines;
  std::istringstream errors(ReadFile(errorsPath));
  for (std::string line; std::getline(errors, line);) {
    // Only lines containing " error : " count, so warnings and echoed source context cannot turn a
    // verdict.
    if (line.find(" error : ") != std::string::npos) errorLines.push_back(line);
  }
  std::vector<XmllintVerdict> verdicts(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string path = TempPath("lint" + std::to_string(i) + ".xml");
    // Acceptance starts true and is lost when an error line begins with the path plus a colon; the
    // colon stops ".../lint1.xml" from matching a line about ".../lint10.xml", since ':' differs
    // from '0'.
    verdicts[i].accepted = true;
    for (const std::string& line : errorLines) {
      if (line.compare(0, path.size() + 1, path + ":") == 0) verdicts[i].accepted = false;
    }
    verdicts[i].canonical = ReadFile(path + ".c14n");
    // Each text's files are removed as they are read, so a later batch cannot pick up stale
    // results.
    std::remove(path.c_str());
    std::remove((path + ".c14n").c_str());
  }
  std::remove(errorsPath.c_str());
  std::remove(scriptPath.c_str());
  return verdicts;
}

bool XmllintAccepts(const std::string& text) { return RunXmllint({text})[0].accepted; }

std::string Written(const XMLDoc& document) {
  String out;
  // A refusal becomes a fixed marker, so a comparison fails visibly instead of reading an
  // unchanged String.
  if (!document.ToString(out)) return "<refused>";
  return Text(out);
}

// One line per node: what an independent reader must agree on. Values are
// escaped so that each node stays on one line.
std::string Escape(const std::string& text) {
  // The backslash is escaped too, which keeps the mapping one-to-one: a real newline becomes \n,
  // while the two characters backslash and n become \\n. The esc function in ExpatDump must
  // produce the same output.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Elements with their attributes and value, and comments; processing
// instructions and DOCTYPE declarations are left out (an expat reader sees
// them in another shape).
void DumpNode(const XMLNode& node, int depth, std::string& out) {
  // The E line carries the depth and the V line comes after the children, so V closes the element.
  // Node types other than element, comment and document add nothing.
  switch (node.GetType()) {
    case XMLNode::kElement: {
      out += "E " + std::to_string(depth) + " " + Escape(Text(node.GetName())) + "\n";
      for (uint32_t i = 0; i < node.GetAttributeCount(); ++i) {
        const XMLAttr* a = node.GetAttributeAt(i);
        out += "A " + Escape(Text(a->GetName())) + "=" + Escape(Text(a->GetValue())) + "\n";
      }
      for (uint32_t i = 0; i < node.GetChildCount(); ++i) DumpNode(*node.GetChildAt(i), depth + 1, out);
      out += "V " + Escape(Text(node.GetValue())) + "\n";
      break;
    }
    case XMLNode::kComment:
      out += "C " + std::to_string(depth) + " " + Escape(Text(node.GetValue())) + "\n";
      break;
    case XMLNode::kDocument:
      // The document node adds no depth, so the root element is at depth 0, matching len(stack) ==
      // 0 in the expat script.
      for (uint32_t i = 0; i < node.GetChildCount(); ++i) DumpNode(*node.GetChildAt(i), depth, out);
      break;
    default:
      break;
  }
}

std::string Dump(const XMLDoc& document) {
  std::string out;
  DumpNode(document.GetDocumentNode(), 0, out);
  return out;
}

// The same dump from Python's expat over a file, applying the engine's
// rule for an element's value: the first run of text directly inside it
// that is not only white, with tabs, CR and LF stripped from its ends.
std::string ExpatDump(const std::string& path) {
  const std::string script = TempPath("expat_dump.py");
  // The script mirrors DumpNode. ordered_attributes hands attributes over as a flat name, value
  // list in document order, and specified_attributes leaves out DTD defaults. Each text run is
  // collected until the next start tag, end tag or comment, and close_run keeps only the first run
  // that has a non-white character after trimming. For "<a>\n\t<b/>x</a>", the run "\n\t" trims to
  // nothing, so the value becomes "x". Comments inside the DOCTYPE are skipped because DumpNode
  // writes no DOCTYPE lines.
  WriteFile(script,
            "import sys, xml.parsers.expat\n"
            "out = []\n"
            "stack = []\n"
            "in_doctype = [False]\n"
            "def esc(s):\n"
            "    return s.replace('\\\\', '\\\\\\\\').replace('\\n', '\\\\n').replace('\\r', '\\\\r')"
            ".replace('\\t', '\\\\t')\n"
            "def take(run):\n"
            "    t = run.strip('\\t\\r\\n')\n"
            "    if all(c in ' \\t\\n\\r\\v\\f' for c in t): return ''\n"
            "    return t\n"
            "def close_run():\n"
            "    if not stack: return\n"
            "    e = stack[-1]\n"
            "    if e['value'] == '' and e['run']:\n"
            "        t = take(e['run'])\n"
            "        if any(c not in ' \\t\\r\\n' for c in t): e['value'] = t\n"
            "    e['run'] = ''\n"
            "def start(name, attrs):\n"
            "    close_run()\n"
            "    out.append('E %d %s' % (len(stack), esc(name)))\n"
            "    for i in range(0, len(attrs), 2): out.append('A %s=%s' % (esc(attrs[i]), esc(attrs[i + 1])))\n"
            "    stack.append({'value': '', 'run': ''})\n"
            "def end(name):\n"
            "    close_run()\n"
            "    out.append('V ' + esc(stack.pop()['value']))\n"
            "def chars(data):\n"
            "    if stack: stack[-1]['run'] += data\n"
            "def comment(data):\n"
            "    if in_doctype[0]: return\n"
            "    close_run()\n"
            "    out.append('C %d %s' % (len(stack), esc(take(data))))\n"
            "def doctype_start(*args): in_doctype[0] = True\n"
            "def doctype_end(): in_doctype[0] = False\n"
            "p = xml.parsers.expat.ParserCreate()\n"
            "p.ordered_attributes = 1\n"
            "p.specified_attributes = 1\n"
            "p.StartElementHandler = start\n"
            "p.EndElementHandler = end\n"
            "p.CharacterDataHandler = chars\n"
            "p.CommentHandler = comment\n"
            "p.StartDoctypeDeclHandler = doctype_start\n"
            "p.EndDoctypeDeclHandler = doctype_end\n"
            "with open(sys.argv[1], 'rb') as f: p.ParseFile(f)\n"
            "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n");
  // The interpreter path is fixed; any nonzero exit, such as an expat parse error, gives "<expat
  // failed>", which never equals a dump.
  const CommandResult result = Run("/usr/bin/python3 '" + script + "' '" + path + "'");
  std::remove(script.c_str());
  return result.status == 0 ? result.output : "<expat failed>";
}

// Depth d yields 3·d characters of opening tags followed by the closing ones; Nested(2) is
// "<a><a></a></a>".
std::string Nested(uint32_t depth) {
  std::string text;
  for (uint32_t i = 0; i < depth; ++i) text += "<a>";
  for (uint32_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// The example document of the engine's layout: CR LF between lines, one
// tab in front of the children.
const char* const kLayoutExample = "<root a=\"1\" >\r\n\t<item>x&lt;y</item>\r\n\t<empty/>\r\n</root>";

}  // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(XMLDocTest, WriterProducesTheEngineLayout) {
  XMLDoc document;
  XMLNode* root = document.GetDocumentNode().AppendChild("root", nullptr);
  root->AppendAttribute("a", "1");
  root->AppendChild("item", "x<y");
  root->AppendChild("empty", nullptr);
  // The root is appended straight to the document node, and the value "x<y" is encoded on output.
  EXPECT_EQ(Written(document), kLayoutExample);
  // The writer restores the indentation it changed: writing again is the same.
  EXPECT_EQ(GetDefaultXMLWriteOptions().tabBase, 0);
  EXPECT_EQ(Written(document), kLayoutExample);

  Buffer buffer;
  // The expected "abc" prefix shows that ToBuffer appends to the existing bytes rather than
  // replacing them.
  buffer.AppendBytes(3, "abc");
  ASSERT_TRUE(document.ToBuffer(buffer));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()),
            std::string("abc") + kLayoutExample);
}

TEST(XMLDocTest, ParseAndWriteRoundTripsTheLayoutByteForByte) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString(kLayoutExample));
  EXPECT_EQ(Written(document), kLayoutExample);

  const char* const richer =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!DOCTYPE level>\r\n<!--level file-->\r\n"
      "<level name=\"A &amp; B\" quote=\"&quot;&apos;\" empty=\"\" >\r\n"
      "\t<spawn x=\"1.5\" y=\"-2\" />\r\n"
      "\t<!-- enemies -->\r\n"
      "\t<enemy kind=\"orc\" >\r\n\t\t<loot>gold &amp; gems</loot>\r\n\t\t<![CDATA[raw <text>]]>\r\n\t</enemy>\r\n"
      "\t<note>  spaced  </note>\r\n"
      "</level>\r\n<!--end-->";
  ASSERT_TRUE(document.CreateFromString(richer));
  // Byte-for-byte output covers the prolog, the DOCTYPE, comments, CDATA, an empty attribute, and
  // the blank before "/>" after an attribute.
  EXPECT_EQ(Written(document), richer);
  XMLDoc again;
  ASSERT_TRUE(again.CreateFromString(Written(document).c_str()));
  // Dump leaves out instructions and DOCTYPE, so this compares elements, attributes, values and
  // comments after a second parse.
  EXPECT_EQ(Dump(again), Dump(document));
}

TEST(XMLDocTest, ElementWithChildrenAndValueWritesTheValueLast) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString("<a>first<b/>second</a>"));
  const XMLNode* a = document.GetRootElement();
  EXPECT_EQ(Text(a->GetValue()), "first");  // later text runs are skipped
  // The value is written directly after the last child, before the closing line.
  EXPECT_EQ(Written(document), "<a>\r\n\t<b/>first\r\n</a>");

  ASSERT_TRUE(document.CreateFromString("<a><b/> late </a>"));
  // Spaces survive because the default parse strips only tabs, CR and LF from the ends of a value.
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), " late ");
}

TEST(XMLDocTest, WriteOptionsChangeQuotesEncodingAndLines) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString("<r k=\"a&lt;b\"><c>1 &amp; 2</c><d/></r>"));
  XMLWriteOptions options;
  options.newline = false;
  options.valueQuote = '\'';
  String out;
  // With newline off, no CR LF or tabs are written; the static ToString writes a single node with
  // the given options.
  XMLNode::ToString(out, document.GetRootElement(), options);
  EXPECT_EQ(Text(out), "<r k='a&lt;b' ><c>1 &amp; 2</c><d/></r>");
  options.encodeEntities = false;
  XMLNode::ToString(out, document.GetRootElement(), options);
  // With encoding off, the decoded values are written with raw '<' and '&'.
  EXPECT_EQ(Text(out), "<r k='a<b' ><c>1 & 2</c><d/></r>");

  XMLAttr* empty = document.GetRootElement()->AppendAttribute("e", "");
  XMLAttr::ToString(out, empty, options);
  EXPECT_EQ(Text(out), "e=\"\" ");  // double quotes whatever valueQuote says
  XMLAttr* nothing = document.GetRootElement()->AppendAttribute("", "");
  XMLAttr::ToString(out, nothing, options);
  // An attribute with an empty name writes nothing, not even its value.
  EXPECT_EQ(Text(out), "");
}

// ---------------------------------------------------------------------------
// Parsing

TEST(XMLDocTest, ParsesTheDocumentShapes) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString("<a/>"));
  const XMLNode* a = document.GetRootElement();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Text(a->GetName()), "a");
  EXPECT_EQ(a->GetChildCount(), 0u);
  EXPECT_TRUE(a->GetValue().IsEmpty());
  // The root element's parent is the document node, not null.
  EXPECT_EQ(a->GetParent(), &document.GetDocumentNode());

  ASSERT_TRUE(document.CreateFromString("<a><b/></a>"));
  EXPECT_EQ(document.GetRootElement()->GetChildCount(), 1u);

  ASSERT_TRUE(document.CreateFromString("<a x></a>"));
  ASSERT_EQ(document.GetRootElement()->GetAttributeCount(), 1u);
  // An attribute without '=' gets an empty value.
  EXPECT_STREQ(document.GetRootElement()->GetAttributeValue("x"), "");

  // The DOCTYPE keyword is matched without case; its value keeps the blank.
  ASSERT_TRUE(document.CreateFromString("<!doctype html><a/>"));
  // top refers to the document node, which stays the same object across later CreateFromString
  // calls, so the reference is reused below.
  const XMLNode& top = document.GetDocumentNode();
  ASSERT_EQ(top.GetChildCount(), 2u);
  EXPECT_EQ(top.GetChildAt(0)->GetType(), XMLNode::kDocType);
  EXPECT_EQ(Text(top.GetChildAt(0)->GetName()), "#DOCTYPE");
  EXPECT_EQ(Text(top.GetChildAt(0)->GetValue()), " html");

  // The root element is the first element, after comments and instructions.
  ASSERT_TRUE(document.CreateFromString("<?xml version='1.0'?><!-- c --><r/>"));
  ASSERT_EQ(top.GetChildCount(), 3u);
  EXPECT_EQ(top.GetChildAt(0)->GetType(), XMLNode::kProcessingInstruction);
  EXPECT_EQ(Text(top.GetChildAt(0)->GetName()), "xml");
  EXPECT_STREQ(top.GetChildAt(0)->GetAttributeValue("version"), "1.0");
  EXPECT_EQ(top.GetChildAt(1)->GetType(), XMLNode::kComment);
  EXPECT_EQ(Text(top.GetChildAt(1)->GetValue()), " c ");
  EXPECT_EQ(document.GetRootElement(), top.GetChildAt(2));

  // A processing instruction inside an element joins the document node.
  ASSERT_TRUE(document.CreateFromString("<r><?pi a=\"1\"?><c/></r>"));
  ASSERT_EQ(top.GetChildCount(), 2u);
  EXPECT_EQ(Text(top.GetChildAt(0)->GetName()), "pi");
  EXPECT_EQ(Text(document.GetRootElement()->GetChildAt(0)->GetName()), "c");

  // Comments and CDATA inside an element are its children, in place.
  ASSERT_TRUE(document.CreateFromString("<r><a/><!--x--><![CDATA[<y>]]><b/></r>"));
  const XMLNode* r = document.GetRootElement();
  // The four children are a, the comment, the CDATA node and b, in source order.
  ASSERT_EQ(r->GetChildCount(), 4u);
  EXPECT_EQ(r->GetChildAt(1)->GetType(), XMLNode::kComment);
  EXPECT_EQ(r->GetChildAt(2)->GetType(), XMLNode::kCDATA);
  EXPECT_EQ(Text(r->GetChildAt(2)->GetName()), "#CDATA");
  EXPECT_EQ(Text(r->GetChildAt(2)->GetValue()), "<y>");
  EXPECT_EQ(Text(r->GetChildAt(3)->GetName()), "b");
}

TEST(XMLDocTest, LoadReadsOneElementAndReturnsThePositionAfterIt) {
  XMLDoc document;
  XMLNode node;
  node.AppendChild("stale", nullptr);
  const char* const text = "  <x a='1'>v<y/></x>rest";
  // Leading blanks are skipped, the stale child is replaced, and the returned pointer points just
  // past </x>.
  const char* after = node.Load(text, &document, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after, "rest");
  EXPECT_EQ(Text(node.GetName()), "x");
  EXPECT_STREQ(node.GetAttributeValue("a"), "1");
  EXPECT_EQ(Text(node.GetValue()), "v");
  ASSERT_EQ(node.GetChildCount(), 1u);
  EXPECT_EQ(Text(node.GetChildAt(0)->GetName()), "y");

  XMLParseInfo info;
  // With an info of its own, the error is recorded there and the document's own record stays
  // clear.
  EXPECT_EQ(node.Load("<x>open", &document, &info), nullptr);
  EXPECT_EQ(info.errorCode, XMLParseInfo::kErrorNotClosed);
  EXPECT_FALSE(document.GetParseInfo().errorOccurred);
  EXPECT_EQ(node.Load(nullptr, &document, nullptr), nullptr);
  // A null text or a null document yields null.
  EXPECT_EQ(node.Load(text, nullptr, nullptr), nullptr);

  // Parse with settings of its own leaves the document's untouched.
  info.trimValue = true;
  // The separate info's trimValue applies to this parse, and GetSource returns the text that was
  // parsed.
  ASSERT_NE(document.Parse("<r> t </r>", &info), nullptr);
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), "t");
  EXPECT_FALSE(info.errorOccurred);
  EXPECT_STREQ(document.GetSource(), "<r> t </r>");
}

TEST(XMLDocTest, TextValuesFollowTheTrimAndEntitySettings) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString("<a>\r\n\t  word  \t\r\n</a>"));
  // Only tabs, CR and LF are trimmed, so the inner spaces of "  word  " remain.
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), "  word  ");
  ASSERT_TRUE(document.CreateFromString("<a>   </a>"));
  // A value of nothing but blanks is dropped entirely.
  EXPECT_TRUE(document.GetRootElement()->GetValue().IsEmpty());

  // Settings on the document's parse info persist across CreateFromString calls, so trimValue is
  // switched back off below.
  document.GetParseInfo().trimValue = true;
  ASSERT_TRUE(document.CreateFromString("<a v=' x '>  word  </a>"));
  // trimValue also strips the blanks that enclose attribute values.
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), "word");
  EXPECT_STREQ(document.GetRootElement()->GetAttributeValue("v"), "x");
  document.GetParseInfo().trimValue = false;

  // Only the five named references are decoded, each once.
  ASSERT_TRUE(document.CreateFromString("<a v=\"&lt;&#60;\">&amp;lt; &quot;&apos;&gt; &#65; &AMP; &unknown;</a>"));
  // "&amp;lt;" becomes "&lt;" and is not decoded again; "&#65;" stays as written; "&AMP;" does not
  // match because names are case-sensitive.
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), "&lt; \"'> &#65; &AMP; &unknown;");
  EXPECT_STREQ(document.GetRootElement()->GetAttributeValue("v"), "<&#60;");

  // With entityValue off, references stay raw in both text and attribute values.
  document.GetParseInfo().entityValue = false;
  ASSERT_TRUE(document.CreateFromString("<a v=\"&lt;\">&amp;</a>"));
  EXPECT_EQ(Text(document.GetRootElement()->GetValue()), "&amp;");
  EXPECT_STREQ(document.GetRootElement()->GetAttributeValue("v"), "&lt;");
}

TEST(XMLDocTest, EntityTableDecodesAndEncodesInPlace) {
  const XMLEntityTable* table = XMLEntityTable::GetDefault();
  ASSERT_EQ(table->GetRowCount(), 5u);
  String text("a<b>&\"'");
  // The same String serves as input and output for both calls.
  XMLEntityTable::Encode(table, text, text);
  EXPECT_EQ(Text(text), "a&lt;b&gt;&amp;&quot;&apos;");
  XMLEntityTable::Decode(table, text, text);
  EXPECT_EQ(Text(text), "a<b>&\"'");
  String out;
  XMLEntityTable::Decode(table, String("&amp;lt;&am"), out);
  // A reference cut short, like "&am", is copied unchanged.
  EXPECT_EQ(Text(out), "&lt;&am");
  XMLEntityTable::Encode(nullptr, String("<"), out);
  // Without a table, the text is copied as it is.
  EXPECT_EQ(Text(out), "<");
}

TEST(XMLDocTest, AttributeValuesQuotedUnquotedAndEscaped) {
  XMLDoc document;
  // The escaped quote in r does not end the value; bare=word reads up to the next blank.
  ASSERT_TRUE(document.CreateFromString("<a p = 'single \"q\"' q=\"dbl\" bare=word flag r=\"esc \\\" quote\"></a>"));
  const XMLNode* a = document.GetRootElement();
  ASSERT_EQ(a->GetAttributeCount(), 5u);
  EXPECT_STREQ(a->GetAttributeValue("p"), "single \"q\"");
  EXPECT_STREQ(a->GetAttributeValue("q"), "dbl");
  EXPECT_STREQ(a->GetAttributeValue("bare"), "word");
  EXPECT_STREQ(a->GetAttributeValue("flag"), "");
  // The escape character only keeps the quote from ending the value.
  EXPECT_STREQ(a->GetAttributeValue("r"), "esc \\\" quote");
}

TEST(XMLDocTest, ForceParseSkipsMismatchedEndTags) {
  XMLDoc document;
  // The end tag </c> does not match <b>, so a strict parse fails; forceParse skips it.
  EXPECT_FALSE(document.CreateFromString("<a><b></c></b></a>"));
  document.GetParseInfo().forceParse = true;
  ASSERT_TRUE(document.CreateFromString("<a><b></c></b></a>"));
  EXPECT_EQ(Text(document.GetRootElement()->GetChildAt(0)->GetName()), "b");
}

TEST(XMLDocTest, ErrorCodesMessagesAndOffsets) {
  struct Case {
    const char* text;
    bool errorOccurred;
    int code;
    const char* message;
    int offset;
  };
  // The offset points at where the problem starts. In "<a x='1" the offset 5 is the opening quote;
  // in "no element" and the comment-only text, 10 and 23 are the full lengths. CreateFromString
  // fails in every case, even where errorOccurred stays false with code 0.
  const Case cases[] = {
      {"<a>text", true, 2, "a is not closed.", 0},
      {"<a></b>", true, 3, "a is not closed.", 3},
      {"<a><b></b>", false, 0, "no error occurs", 0},  // ends right after the child
      {"<a><b/>", false, 0, "no error occurs", 0},
      {"<a x='1", true, 4, "End of \"x\" value not found.", 5},
      {"<a x=1", true, 4, "End of \"x\" value not found.", 5},
      {"<a x", true, 4, "a has an attribute without value.", 3},
      {"<a", true, 3, "'>' not found.", 0},
      {"no element", true, 3, "'<' not found.", 10},
      {"<a / >", true, 2, "a is not closed.", 3},
      {"<a><!-- open", true, 3, "--> expected.", 3},
      {"<a><![CDATA[open", true, 3, "]]> expected.", 3},
      {"<!DOCTYPE open", true, 3, "> expected.", 0},
      {"<?xml version='1.0'", true, 3, "?> expected.", 0},
      {"<a></a", true, 2, "a is not closed.", 3},
      {"</a>", true, 3, "Root element expected.", 0},
      {"<!-- only a comment -->", true, 3, "'<' not found.", 23},
      {"<a/><!-- trailing", true, 3, "--> expected.", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XMLDoc document;
    EXPECT_FALSE(document.CreateFromString(c.text));
    const XMLParseInfo& info = document.GetParseInfo();
    EXPECT_EQ(info.errorOccurred, c.errorOccurred);
    EXPECT_EQ(info.errorCode, c.code);
    EXPECT_EQ(Text(info.errorText), c.message);
    EXPECT_EQ(info.errorOffset, c.offset);
    // Every failure leaves the tree empty.
    EXPECT_TRUE(document.IsEmpty());
  }
}

TEST(XMLDocTest, FailedParseEmptiesTheTreeAndBlocksWritingUntilTheNextSuccess) {
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString("<ok/>"));
  EXPECT_FALSE(document.CreateFromString("<a>broken"));
  EXPECT_TRUE(document.IsEmpty());
  String out("before");
  EXPECT_FALSE(document.ToString(out));
  // A refused write leaves the output String unchanged.
  EXPECT_EQ(Text(out), "before");
  Buffer buffer;
  EXPECT_FALSE(document.ToBuffer(buffer));

  EXPECT_FALSE(document.CreateFromString(""));
  // An empty text and a null pointer are both refused.
  EXPECT_FALSE(document.CreateFromString(static_cast<const char*>(nullptr)));
  ASSERT_TRUE(document.CreateFromString("<ok/>"));
  // A successful parse resets the error code and text.
  EXPECT_EQ(document.GetParseInfo().errorCode, 0);
  EXPECT_EQ(Text(document.GetParseInfo().errorText), "no error occurs");
  EXPECT_EQ(Written(document), "<ok/>");
}

TEST(XMLDocTest, CreateFromFileReadsTextFiles) {
  const std::string path = TempPath("file.xml");
  ASSERT_TRUE(WriteFile(path, "<?xml version=\"1.0\"?>\n<cfg><k v=\"1\"/></cfg>\n"));
  XMLDoc document;
  ASSERT_TRUE(document.CreateFromFile(path.c_str()));
  EXPECT_STREQ(document.GetRootElement()->GetChildAt(0)->GetAttributeValue("v"), "1");

  const std::string empty = TempPath("empty.xml");
  ASSERT_TRUE(WriteFile(empty, ""));
  // An empty file fails like an empty string and empties the tree.
  EXPECT_FALSE(document.CreateFromFile(empty.c_str()));
  EXPECT_TRUE(document.IsEmpty());
  EXPECT_FALSE(document.CreateFromFile(TempPath("missing.xml").c_str()));
  EXPECT_FALSE(document.CreateFromFile(static_cast<const char*>(nullptr)));
  std::remove(path.c_str());
  std::remove(empty.c_str());
}

TEST(XMLDocTest, CopyReplacesTheTree) {
  XMLDoc source;
  ASSERT_TRUE(source.CreateFromString("<!--c--><r a=\"1\"><x>v</x></r>"));
  XMLDoc target;
  ASSERT_TRUE(target.CreateFromString("<old/>"));
  ASSERT_TRUE(target.Copy(source));
  EXPECT_EQ(Written(target), Written(source));
  EXPECT_EQ(target.GetRootElement()->GetParent(), &target.GetDocumentNode());
  source.Clear();
  // The target still writes the full tree after the source is cleared, so it owns copies and not
  // shared nodes.
  EXPECT_EQ(Written(target), "<!--c-->\r\n<r a=\"1\" >\r\n\t<x>v</x>\r\n</r>");
}

// ---------------------------------------------------------------------------
// Nesting limit

TEST(XMLDocTest, NestingBeyondTheLimitFailsWithItsOwnErrorCode) {
  XMLDoc document;
  ASSERT_EQ(document.GetParseInfo().maxDepth, XMLParseInfo::kDefaultMaxDepth);
  // Exactly the default depth parses; one level more is refused.
  ASSERT_TRUE(document.CreateFromString(Nested(XMLParseInfo::kDefaultMaxDepth).c_str()));

  // A hostile document from the network: a million levels.
  for (uint32_t depth : {XMLParseInfo::kDefaultMaxDepth + 1, 1000000u}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(document.CreateFromString(Nested(depth).c_str()));
    const XMLParseInfo& info = document.GetParseInfo();
    EXPECT_TRUE(info.errorOccurred);
    EXPECT_EQ(info.errorCode, XMLParseInfo::kErrorTooDeep);
    EXPECT_EQ(Text(info.errorText), "a is nested too deeply.");
    // The first "<a>" beyond the limit starts at 3 × kDefaultMaxDepth, which is where the error
    // offset points.
    EXPECT_EQ(info.errorOffset, static_cast<int>(3 * XMLParseInfo::kDefaultMaxDepth));
    EXPECT_TRUE(document.IsEmpty());
  }

  // The limit can be set, but never beyond the ceiling that keeps the
  // stack safe; the ceiling itself parses.
  document.GetParseInfo().maxDepth = 3;
  EXPECT_TRUE(document.CreateFromString("<a><b><c/></b></a>"));
  EXPECT_FALSE(document.CreateFromString("<a><b><c><d/></c></b></a>"));
  // An unbounded request is held to kMaxDepthLimit, so that depth parses and one more fails.
  document.GetParseInfo().maxDepth = 0xFFFFFFFFu;
  ASSERT_TRUE(document.CreateFromString(Nested(XMLParseInfo::kMaxDepthLimit).c_str()));
  EXPECT_FALSE(document.CreateFromString(Nested(XMLParseInfo::kMaxDepthLimit + 1).c_str()));
  EXPECT_EQ(document.GetParseInfo().errorCode, XMLParseInfo::kErrorTooDeep);
}

// ---------------------------------------------------------------------------
// Against libxml2

TEST(XMLDocTest, VerdictsAndCanonicalFormsAgreeWithXmllint) {
  struct Case {
    std::string text;
    bool engineAccepts;
    bool xmllintAccepts;
    // The written text has the same canonical form as the original.
    bool canonical;
  };
  const Case cases[] = {
      // Both accept.
      {"<a/>", true, true, true},
      {"<root a=\"1\"><item>x&lt;y</item><empty/></root>", true, true, true},
      {"<?xml version=\"1.0\"?><r><x k='v' j=\"w &amp; &quot;q&quot;\">t</x></r>", true, true, true},
      {"<!-- lead --><r><!-- in --><b>1</b></r><!-- tail -->", true, true, true},
      {"<r><![CDATA[a < b && c]]></r>", true, true, true},
      {"<!DOCTYPE r><r/>", true, true, true},
      {"<r>  spaced  </r>", true, true, true},
      {"<r x=\"\" y = \"2\"/>", true, true, true},
      {"<r>\n\t<a>1</a>\n\t<b>2</b>\n</r>", true, true, true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC3\xA9t\xC3\xA9</r>", true, true, true},
      {"<r a=\"&lt;&gt;&amp;&apos;&quot;\"/>", true, true, true},
      {"<!DOCTYPE r [<!ELEMENT r ANY><!-- ] > --><!ATTLIST r k CDATA \"]>\">]><r k=\"1\"/>", true, true, true},
      {Nested(256), true, true, true},
      // The writer cannot keep text after a child where it was, nor
      // numeric references undecoded.
      {"<r><a>x</a>tail</r>", true, true, false},
      {"<r>&#65;</r>", true, true, false},
      // Both refuse.
      {"<a>", false, false, false},
      {"<a><b></a>", false, false, false},
      {"<a></b>", false, false, false},
      {"<A></a>", false, false, false},
      {"<a x='1/>", false, false, false},
      {"<a><!-- x </a>", false, false, false},
      {"<a><![CDATA[x</a>", false, false, false},
      {"<?xml version=\"1.0\"?>", false, false, false},
      {"</a>", false, false, false},
      {"<a><b/>", false, false, false},
      {"<a>text", false, false, false},
      {"<a>1 < 2</a>", false, false, false},
      {Nested(300), false, false, false},
      // The engine's tolerances.
      {"<a x></a>", true, false, false},
      {"<a x=1></a>", true, false, false},
      {"<a/>trailing text", true, false, false},
      {"<a/><b/>", true, false, false},
      {"junk<a/>", true, false, false},
      {"<a>&bogus;</a>", true, false, false},
      {"<a>x & y</a>", true, false, false},
      {"<a b=\"1\" b=\"2\"/>", true, false, false},
      // The backslash escapes the next character while the parser looks for
      // the end of a text or attribute value.
      {"<a>C:\\</a>", false, true, false},
  };
  // The originals, then what the engine wrote of those it accepted.
  std::vector<std::string> texts;
  std::vector<bool> accepted;
  for (const Case& c : cases) texts.push_back(c.text);
  for (const Case& c : cases) {
    XMLDoc document;
    accepted.push_back(document.CreateFromString(c.text.c_str()));
    texts.push_back(accepted.back() ? Written(document) : std::string());
  }
  const size_t count = sizeof(cases) / sizeof(cases[0]);
  std::vector<bool> wantCanonical;
  // Entries count + i hold written texts, and i % count maps them back to their case; a canonical
  // form is requested only for flagged cases the engine accepted.
  for (size_t i = 0; i < 2 * count; ++i) wantCanonical.push_back(cases[i % count].canonical && accepted[i % count]);
  // Originals and written texts are linted together in one run.
  const std::vector<XmllintVerdict> verdicts = RunXmllint(texts, wantCanonical);
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(accepted[i], c.engineAccepts);
    EXPECT_EQ(verdicts[i].accepted, c.xmllintAccepts);
    // A refused case has no written text to check.
    if (!accepted[i]) continue;
    const std::string& written = texts[count + i];
    // What the engine accepts from well-formed text, it writes well-formed.
    if (c.xmllintAccepts) {
      EXPECT_TRUE(verdicts[count + i].accepted) << written;
    }
    if (c.canonical) {
      // The non-empty check stops two empty forms, both from an xmllint failure, from passing as
      // equal.
      EXPECT_FALSE(verdicts[i].canonical.empty());
      EXPECT_EQ(verdicts[count + i].canonical, verdicts[i].canonical) << written;
    }
  }
}

TEST(XMLDocTest, MachineXMLFilesParseAndWriteBackToTheSameTree) {
  const char* const path = "/usr/share/mime/packages/freedesktop.org.xml";
  std::ifstream file(path, std::ios::binary);
  // The test is skipped when the system MIME database file is absent.
  if (!file) GTEST_SKIP() << "no " << path;
  std::stringstream content;
  content << file.rdbuf();

  XMLDoc document;
  ASSERT_TRUE(document.CreateFromString(content.str().c_str())) << Text(document.GetParseInfo().errorText);
  const std::string expected = ExpatDump(path);
  const std::string dumped = Dump(document);
  // The size floor ensures a large tree was actually parsed and dumped.
  ASSERT_GT(dumped.size(), 100000u);
  EXPECT_TRUE(dumped == expected) << "the engine's tree differs from expat's";

  const std::string written = Written(document);
  const std::string writtenPath = TempPath("mime_written.xml");
  ASSERT_TRUE(WriteFile(writtenPath, written));
  EXPECT_TRUE(XmllintAccepts(written));
  XMLDoc again;
  ASSERT_TRUE(again.CreateFromString(written.c_str()));
  // The reparsed written text, and expat's view of the written file, must both give the original
  // tree.
  EXPECT_TRUE(Dump(again) == expected);
  EXPECT_TRUE(ExpatDump(writtenPath) == expected);
  // Writing a second time reproduces the same bytes.
  EXPECT_EQ(Written(again), written);
  std::remove(writtenPath.c_str());
}
