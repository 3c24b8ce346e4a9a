/*
 * Wraps libxml2 for the fetch library's XML. It parses text from memory into an owned document,
 * finds child elements by namespace URI and local name, reads trimmed text and attributes, and
 * validates against an XML Schema file. parse and validationError first call silenceLibrary, which
 * once per process initialises the parser and installs do-nothing error handlers. Error reasons
 * are instead taken from the parser or validator and returned as text. Raw libxml2 objects are
 * held by small owner types, so they are freed on every return path.
 */
#include "xml_tree.hpp"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdint>
#include <mutex>

#include "quon/text.hpp"

namespace quon::fetch::xml {
namespace {

// Handlers that drop every message they are given.
void quiet(void*, const char*, ...) {}
void quietStructured(void*, xmlErrorPtr) {}

// libxml2 prints its complaints unless told otherwise; the reasons reach the
// caller through the error texts instead.
void silenceLibrary() {
    // call_once runs the setup a single time, even when several threads parse at once.
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
    });
}

struct ParserDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Formats an error as "line N: message", with surrounding whitespace trimmed from the message.
std::string lastErrorText(const xmlError* e) {
    if (!e || !e->message) return "unknown error";
    return format("line %d: %s", e->line, trimmed(e->message).c_str());
}

}  // namespace

// Trims only spaces, tabs, CR and LF; an all-whitespace string gives "".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

Result<Document> parse(std::string_view text) {
    using R = Result<Document>;
    silenceLibrary();
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) return R::failure("out of memory");
    // xmlCtxtReadMemory takes an int length, so larger texts are refused before the cast.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return R::failure("the document is too large");
    // NONET forbids network loads, and NOWARNING and NOERROR keep reports off the console; the
    // reason stays readable through the context's last error.
    Document doc(xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()),
                                   nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    if (!doc)
        return R::failure("not well-formed XML: " +
                          lastErrorText(xmlCtxtGetLastError(parser.get())));
    return doc;
}

// Matches on the namespace URI, not the prefix; an element with no namespace never matches.
bool isElement(const xmlNode* n, const char* ns, const char* local) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           xmlStrEqual(n->ns->href, BAD_CAST ns) && xmlStrEqual(n->name, BAD_CAST local);
}

// Direct children only, in document order; a null parent gives an empty list.
std::vector<const xmlNode*> children(const xmlNode* parent, const char* ns, const char* local) {
    std::vector<const xmlNode*> found;
    for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (isElement(c, ns, local)) found.push_back(c);
    return found;
}

const xmlNode* child(const xmlNode* parent, const char* ns, const char* local) {
    for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (isElement(c, ns, local)) return c;
    return nullptr;
}

// xmlNodeGetContent joins the text of all descendants; the copy is released with xmlFree before
// trimming.
std::string text(const xmlNode* n) {
    if (!n) return "";
    xmlChar* content = xmlNodeGetContent(n);
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return trimmed(s);
}

std::optional<std::string> attribute(const xmlNode* n, const char* name) {
    // xmlGetNoNsProp finds only attributes without a namespace.
    xmlChar* v = xmlGetNoNsProp(n, BAD_CAST name);
    if (!v) return std::nullopt;
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return trimmed(s);
}

std::string describeRoot(const xmlNode* root) {
    const char* name = root ? reinterpret_cast<const char*>(root->name) : "none";
    const char* ns = root && root->ns && root->ns->href
                         ? reinterpret_cast<const char*>(root->ns->href)
                         : "no namespace";
    return format("root element %s in %s", name, ns);
}

// The three owner structs are destroyed in reverse order, so the validator is freed before the
// schema, and the schema before its parser context.
std::string validationError(const xmlDoc* doc, const std::string& schemaPath) {
    silenceLibrary();
    struct SchemaParser {
        xmlSchemaParserCtxt* p;
        ~SchemaParser() { xmlSchemaFreeParserCtxt(p); }
    } parser{xmlSchemaNewParserCtxt(schemaPath.c_str())};
    if (!parser.p) return "schema " + schemaPath + " cannot be read";
    xmlSchemaSetParserStructuredErrors(parser.p, quietStructured, nullptr);
    struct Schema {
        xmlSchema* s;
        ~Schema() { xmlSchemaFree(s); }
    } schema{xmlSchemaParse(parser.p)};
    if (!schema.s) return "schema " + schemaPath + " cannot be read";
    struct Validator {
        xmlSchemaValidCtxt* v;
        ~Validator() { xmlSchemaFreeValidCtxt(v); }
    } validator{xmlSchemaNewValidCtxt(schema.s)};
    if (!validator.v) return "out of memory";
    std::string first;
    // The captureless lambda converts to a plain callback. It receives &first as its sink and
    // keeps only the first error.
    xmlSchemaSetValidStructuredErrors(
        validator.v,
        [](void* sink, xmlErrorPtr e) {
            auto* s = static_cast<std::string*>(sink);
            if (s->empty()) *s = lastErrorText(e);
        },
        &first);
    const int rc = xmlSchemaValidateDoc(validator.v, const_cast<xmlDoc*>(doc));
    // Any nonzero result, including libxml2's negative internal-error codes, is reported as a
    // failure.
    if (rc == 0) return "";
    return "does not validate against " + schemaPath + (first.empty() ? "" : ": " + first);
}

}  // namespace quon::fetch::xml
