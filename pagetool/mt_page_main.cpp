/*
 * Entry point that hands the whole command line, argv[0] included, to mtPage.
 */
#include "mt_page.hpp"

int main(int argc, char** argv) {
    return quon::page::mtPage(argc, argv);
}
