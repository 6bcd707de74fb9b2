/*
 * Hands the command line to zok_main and returns its exit status.
 */
#include "zok/driver.h"

int main(int argc, char** argv) { return zok::zok_main(argc, argv); }
