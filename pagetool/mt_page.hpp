// What mt_page draws, callable in process: quon_products draws the best
// depth's result page through this same code instead of starting mt_page.
#pragma once

#include <string>
#include <vector>

namespace quon::page {

// The result page of the description file `description` (its data and
// Green's-function files named relative to it), written to `output`, whose
// name ends in .pdf, .png or .svg, with `lines` (a title, then the lines
// under it) over the page. 0 when written; otherwise one line
// "mt_page: <reason>" on standard error and 255.
int drawResultPageFile(const std::string& description, const std::string& output,
                       const std::vector<std::string>& lines = {});

// The whole program: mt_page's arguments (argv[0] included), its status.
int mtPage(int argc, char** argv);

}  // namespace quon::page
