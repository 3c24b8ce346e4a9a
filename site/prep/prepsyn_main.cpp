/*
 * Starts quon_lumo_prepsyn, passing its arguments to prepsynMain and returning its exit status.
 */
#include "prep.hpp"

int main(int argc, char** argv) {
    return quon::site::prep::prepsynMain(argc, argv);
}
