/*
 * Reads and writes the files of a catalogue replay, then renders the collected results. writePlan
 * and readPlan round-trip the list of events to replay as a JSON object tagged with kPlanFormat.
 * readRunIndex reads a log with one JSON record per line, and readSolution folds one event.json
 * into a Row. csvTable, jsonTable and indexPage render the same Rows three ways; each prints
 * solution values only for rows whose solved flag is set, and readSolution sets that flag on
 * success. catalogueQuakeml separately merges the event elements of several QuakeML documents
 * under a single eventParameters element.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "quon/products.hpp"
#include "quon/replay/replay.hpp"
#include "quon/text.hpp"

namespace quon::replay {
using nlohmann::json;

namespace {

// writePlan stamps this tag, and readPlan refuses any record whose "format" differs before it
// reads any other field.
constexpr const char* kPlanFormat = "quon replay 1";
constexpr const char* kQuakeml = "http://quakeml.org/xmlns/quakeml/1.2";
// isBed matches against this namespace, and the merged QuakeML puts its eventParameters in it as
// the default namespace.
constexpr const char* kBed = "http://quakeml.org/xmlns/bed/1.2";

// Lets Doc free a libxml2 document on every return path, including the early failures in
// catalogueQuakeml.
struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Matches on namespace URI and local name only, so a prefixed and a default-namespace element both
// count; null nodes, non-elements and elements without a namespace never match.
bool isBed(const xmlNode* n, const char* local) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           xmlStrEqual(n->ns->href, BAD_CAST kBed) && xmlStrEqual(n->name, BAD_CAST local);
}

// Quotes a field only when it holds a comma, quote or line break, and doubles inner quotes: a,"b"
// becomes "a,""b""".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// NaN or infinity becomes an empty cell instead of printf's "nan" or "inf"; otherwise, for
// example, number(12.36, 1) gives "12.4".
std::string number(double v, int decimals) {
    return std::isfinite(v) ? format("%.*f", decimals, v) : std::string();
}

}  // namespace

// Events keep their plan order; dump(1) indents one space per level, and a trailing newline ends
// the file.
std::string writePlan(const Plan& p) {
    json events = json::array();
    for (const ReplayEvent& e : p.events)
        events.push_back({{"id", e.id}, {"public_id", e.publicId}});
    return json{{"format", kPlanFormat},
                {"catalogue", p.catalogue},
                {"config", p.config},
                {"events", events}}
               .dump(1) +
           "\n";
}

// The format check uses value() so a missing tag gets a readable message; after that, any missing
// key or wrong type throws and is reported as "damaged", so a half-filled Plan is never returned.
Result<Plan> readPlan(std::string_view text) {
    using R = Result<Plan>;
    try {
        const json j = json::parse(text);
        if (!j.is_object() || j.value("format", "") != kPlanFormat)
            return R::failure(std::string("not a replay record (\"format\": \"") + kPlanFormat +
                              "\" missing)");
        Plan p;
        p.catalogue = j.at("catalogue").get<std::string>();
        p.config = j.at("config").get<std::string>();
        for (const json& e : j.at("events"))
            p.events.push_back({e.at("id").get<int>(), e.at("public_id").get<std::string>()});
        return p;
    } catch (const json::exception& e) {
        return R::failure(std::string("damaged: ") + e.what());
    }
}

// Parses each line on its own, so a damaged line costs only its own record. Lines that are empty,
// unparsable, not objects, or lack an integer "event" are skipped without a message.
std::vector<RunRecord> readRunIndex(std::string_view text) {
    std::vector<RunRecord> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // min turns npos into the text size so a last line without a newline is still read; pos
        // then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        try {
            const json j = json::parse(line);
            if (!j.is_object() || !j.contains("event") || !j["event"].is_number_integer()) continue;
            RunRecord r;
            r.event = j["event"].get<int>();
            r.dir = j.value("dir", "");
            r.outcome = j.value("outcome", "");
            // "exit" and "reason" are optional; if absent or of another type, the RunRecord keeps
            // its default.
            if (j.contains("exit") && j["exit"].is_number_integer()) r.exit = j["exit"].get<int>();
            if (j.contains("reason") && j["reason"].is_string()) r.reason = j["reason"];
            out.push_back(std::move(r));
        } catch (const json::exception&) {
            // a line cut short by a killed run
        }
    }
    return out;
}

// Magnitude, depth, variance reduction and both nodal planes are required: any missing key throws
// and becomes a failure prefixed "event.json: ". "variance" defaults to 0. Values written before
// the throw stay in row, but solved is set only after every required field has been read.
Result<bool> readSolution(std::string_view eventJson, Row& row) {
    try {
        const json j = json::parse(eventJson);
        const json& s = j.at("solution");
        row.mw = s.at("mw").get<double>();
        row.centroidDepthKm = s.at("depth_km").get<double>();
        row.varianceReduction = s.at("variance_reduction").get<double>();
        row.variance = s.value("variance", 0.0);
        const json& p1 = s.at("nodal_plane_1");
        const json& p2 = s.at("nodal_plane_2");
        row.strike = p1.at("strike").get<double>();
        row.dip = p1.at("dip").get<double>();
        row.rake = p1.at("rake").get<double>();
        row.strike2 = p2.at("strike").get<double>();
        row.dip2 = p2.at("dip").get<double>();
        row.rake2 = p2.at("rake").get<double>();
        auto append = [](std::string& list, const std::string& item) {
            if (!list.empty()) list += "; ";
            list += item;
        };
        // These fields are rebuilt by appending, so they are cleared first; otherwise a reused Row
        // would carry the previous event's text.
        row.gradeReasons.clear();
        if (j.contains("quality")) {
            const json& q = j["quality"];
            row.grade = q.value("grade", "");
            if (q.contains("reasons"))
                for (const json& r : q["reasons"])
                    if (r.is_string()) append(row.gradeReasons, r.get<std::string>());
        }
        // Every component or station the quality checks left out, by name.
        row.qc.clear();
        // A station without a "qc" entry, or a non-object entry, adds nothing.
        if (j.contains("stations") && j["stations"].is_array())
            for (const json& st : j["stations"]) {
                if (!st.is_object() || !st.contains("qc")) continue;
                const std::string name = st.value("name", "");
                // Each check with verdict "excluded" adds "NAME COMP: reason", or "NAME: reason"
                // when no string component is given; items are joined with "; ". For example,
                // station ABC, component Z and reason "clipped" give "ABC Z: clipped".
                for (const json& c : st["qc"].value("checks", json::array())) {
                    if (!c.is_object() || c.value("verdict", "") != "excluded") continue;
                    // A null stands in when the check names no component, so the is_string test
                    // below fails and only the station name is used.
                    const json& comp = c.contains("component") ? c["component"] : json();
                    std::string item = name;
                    if (comp.is_string()) item.append(" ").append(comp.get<std::string>());
                    append(row.qc, item.append(": ").append(c.value("reason", "")));
                }
            }
        // Reset so the cell stays blank unless this event.json gives a numeric kagan_max_deg.
        row.jackknifeKaganMaxDeg.reset();
        if (j.contains("uncertainty") && j["uncertainty"].is_object()) {
            const json& k = j["uncertainty"].value("kagan_max_deg", json());
            if (k.is_number()) row.jackknifeKaganMaxDeg = k.get<double>();
        }
        // Reached only when no lookup threw, so solved implies every required solution value was
        // read.
        row.solved = true;
        return true;
    } catch (const json::exception& e) {
        return Result<bool>::failure(std::string("event.json: ") + e.what());
    }
}

// Builds a new document with root q:quakeml and one eventParameters carrying publicId. It then
// copies every event element found under a top-level eventParameters of each input, in document
// order and then element order. The first input that is not well-formed aborts the whole merge;
// inputs are numbered from 1 in the message. An input without matching elements adds nothing.
Result<std::string> catalogueQuakeml(const std::vector<std::string>& documents,
                                     const std::string& publicId) {
    using R = Result<std::string>;
    Doc out(xmlNewDoc(BAD_CAST "1.0"));
    if (!out) return R::failure("out of memory");
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "quakeml");
    xmlDocSetRootElement(out.get(), root);
    xmlNs* q = xmlNewNs(root, BAD_CAST kQuakeml, BAD_CAST "q");
    xmlSetNs(root, q);
    xmlNs* bed = xmlNewNs(root, BAD_CAST kBed, nullptr);
    xmlNode* params = xmlNewChild(root, bed, BAD_CAST "eventParameters", nullptr);
    xmlNewProp(params, BAD_CAST "publicID", BAD_CAST publicId.c_str());

    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string& text = documents[i];
        // No network access, no parser messages, and ignorable whitespace is dropped so the copied
        // nodes re-indent cleanly when the result is formatted.
        Doc doc(xmlReadMemory(
            text.data(), static_cast<int>(text.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_NOBLANKS));
        if (!doc) return R::failure(format("event document %zu is not well-formed XML", i + 1));
        const xmlNode* docRoot = xmlDocGetRootElement(doc.get());
        for (const xmlNode* p = docRoot ? docRoot->children : nullptr; p; p = p->next) {
            if (!isBed(p, "eventParameters")) continue;
            for (const xmlNode* e = p->children; e; e = e->next) {
                if (!isBed(e, "event")) continue;
                // A recursive copy owned by out, since doc and its nodes are freed when this
                // iteration ends.
                xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(e), out.get(), 1);
                if (!copy) return R::failure("out of memory");
                xmlAddChild(params, copy);
            }
        }
    }
    // Copied nodes may still point at namespace declarations of their source document; this
    // declares or reuses namespaces within the output tree so the serialized XML carries valid
    // declarations.
    xmlReconciliateNs(out.get(), root);
    xmlChar* bytes = nullptr;
    int size = 0;
    // Format flag 1 indents the output; on failure bytes stays null and is caught below.
    xmlDocDumpFormatMemoryEnc(out.get(), &bytes, &size, "UTF-8", 1);
    if (!bytes) return R::failure("cannot write the catalogue document");
    std::string s(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    // libxml2 owns the buffer, so it is freed once it has been copied into the string.
    xmlFree(bytes);
    return s;
}

namespace {

// Header row of the CSV; fields() must return its cells in exactly this order, because csvTable
// writes them by position.
const char* const kColumns[] = {"event",
                                "public_id",
                                "origin_time",
                                "latitude",
                                "longitude",
                                "depth_km",
                                "magnitude",
                                "outcome",
                                "mw",
                                "centroid_depth_km",
                                "strike",
                                "dip",
                                "rake",
                                "strike2",
                                "dip2",
                                "rake2",
                                "variance_reduction",
                                "grade",
                                "grade_reasons",
                                "qc",
                                "jackknife_kagan_max_deg",
                                "reason",
                                "directory"};

// The event id is zero-padded to four digits (7 becomes "0007"). Solution cells are blank unless
// the row is solved, so an unsolved row shows no leftover numbers. Angles and centroid depth print
// with no decimals.
std::vector<std::string> fields(const Row& r) {
    auto solved = [&r](double v, int d) { return r.solved ? number(v, d) : std::string(); };
    return {format("%04d", r.event.id),
            r.event.publicId,
            r.originTime,
            number(r.latitude, 4),
            number(r.longitude, 4),
            number(r.depthKm, 1),
            number(r.magnitude, 1),
            r.outcome,
            solved(r.mw, 2),
            solved(r.centroidDepthKm, 0),
            solved(r.strike, 0),
            solved(r.dip, 0),
            solved(r.rake, 0),
            solved(r.strike2, 0),
            solved(r.dip2, 0),
            solved(r.rake2, 0),
            solved(r.varianceReduction, 1),
            r.grade,
            r.gradeReasons,
            r.qc,
            r.solved && r.jackknifeKaganMaxDeg ? number(*r.jackknifeKaganMaxDeg, 0) : std::string(),
            r.reason,
            r.dir};
}

}  // namespace

// Writes the header unquoted, then one quoted-as-needed line per row; with no rows, only the
// header is written.
std::string csvTable(const std::vector<Row>& rows) {
    std::string out;
    for (const char* c : kColumns) {
        if (!out.empty()) out += ',';
        out += c;
    }
    out += "\n";
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& f : fields(r)) {
            if (!line.empty()) line += ',';
            line += csvField(f);
        }
        out += line + "\n";
    }
    return out;
}

// Solved rows get a nested "solution" object and unsolved rows a top-level "reason" instead, so
// exactly one of the two appears per event. A missing jackknife value becomes null.
std::string jsonTable(const std::vector<Row>& rows) {
    json events = json::array();
    for (const Row& r : rows) {
        json e = {{"event", r.event.id},         {"public_id", r.event.publicId},
                  {"origin_time", r.originTime}, {"latitude", r.latitude},
                  {"longitude", r.longitude},    {"depth_km", r.depthKm},
                  {"magnitude", r.magnitude},    {"outcome", r.outcome},
                  {"directory", r.dir}};
        if (r.solved) {
            e["solution"] = {
                {"mw", r.mw},
                {"depth_km", r.centroidDepthKm},
                {"nodal_plane_1", {{"strike", r.strike}, {"dip", r.dip}, {"rake", r.rake}}},
                {"nodal_plane_2", {{"strike", r.strike2}, {"dip", r.dip2}, {"rake", r.rake2}}},
                {"variance_reduction", r.varianceReduction},
                {"grade", r.grade},
                {"grade_reasons", r.gradeReasons},
                {"qc", r.qc},
                {"jackknife_kagan_max_deg",
                 r.jackknifeKaganMaxDeg ? json(*r.jackknifeKaganMaxDeg) : json()}};
        } else {
            e["reason"] = r.reason;
        }
        events.push_back(std::move(e));
    }
    return json{{"format", "quon solutions 1"}, {"events", events}}.dump(1) + "\n";
}

// Builds one standalone HTML page. Its Content-Security-Policy allows only inline styles, so the
// page loads nothing else. Every text value taken from a Row or the title passes through htmlText.
// The solved count sums the bool flags.
std::string indexPage(const std::vector<Row>& rows, const std::string& title) {
    using products::htmlText;
    std::size_t solved = 0;
    for (const Row& r : rows) solved += r.solved;
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>" +
        htmlText(title) +
        "</title>\n<style>body{font-family:sans-serif;margin:1.5em}"
        "table{border-collapse:collapse}td,th{border-bottom:1px solid #ccc;padding:2px 8px;"
        "text-align:right}td.t,th.t{text-align:left}tr.nosolution{color:#a00}</style></head>\n"
        "<body>\n<h1>" +
        htmlText(title) + "</h1>\n" +
        format(
            "<p>%zu events, %zu with a solution, %zu without. Also: "
            "<a href=\"solutions.xml\">QuakeML</a>, <a href=\"solutions.csv\">CSV</a>, "
            "<a href=\"solutions.json\">JSON</a>.</p>\n",
            rows.size(), solved, rows.size() - solved) +
        "<table>\n<tr><th>event</th><th class=\"t\">origin (UTC)</th><th>lat</th><th>lon</th>"
        "<th>M</th><th>Mw</th><th>depth km</th><th>strike/dip/rake</th><th>VR %</th>"
        "<th>grade</th><th>jackknife &deg;</th><th class=\"t\">left out by the checks</th>"
        "<th class=\"t\">outcome</th><th class=\"t\">QuakeML id</th></tr>\n";
    for (const Row& r : rows) {
        // Only solved rows link to their directory's index.html; others show the bare id.
        const std::string id = format("%04d", r.event.id);
        const std::string link =
            r.solved ? "<a href=\"" + htmlText(r.dir) + "/index.html\">" + id + "</a>" : id;
        out += std::string("<tr") + (r.solved ? "" : " class=\"nosolution\"") + "><td>" + link +
               "</td><td class=\"t\">" + htmlText(r.originTime) + "</td><td>" +
               number(r.latitude, 3) + "</td><td>" + number(r.longitude, 3) + "</td><td>" +
               number(r.magnitude, 1) + "</td>";
        // Unsolved rows get seven empty cells, one each for Mw through "left out by the checks",
        // so the last two columns stay aligned.
        if (r.solved)
            out += "<td>" + number(r.mw, 2) + "</td><td>" + number(r.centroidDepthKm, 0) +
                   "</td><td>" + format("%.0f/%.0f/%.0f", r.strike, r.dip, r.rake) + "</td><td>" +
                   number(r.varianceReduction, 1) + "</td><td>" + htmlText(r.grade) + "</td><td>" +
                   (r.jackknifeKaganMaxDeg ? number(*r.jackknifeKaganMaxDeg, 0) : "") +
                   "</td><td class=\"t\">" + htmlText(r.qc) + "</td>";
        else
            out += "<td></td><td></td><td></td><td></td><td></td><td></td><td class=\"t\"></td>";
        // The reason, if any, follows the outcome after a colon in the same cell.
        out += "<td class=\"t\">" + htmlText(r.outcome) +
               (r.reason.empty() ? "" : ": " + htmlText(r.reason)) + "</td><td class=\"t\">" +
               htmlText(r.event.publicId) + "</td></tr>\n";
    }
    out += "</table>\n</body></html>\n";
    return out;
}

}  // namespace quon::replay
