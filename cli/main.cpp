#include <cstdio>

#include "cli/entry.hpp"

int main(int argc, char** argv) { return tidewharf::cli::run(argc, argv); }
