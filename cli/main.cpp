#include <cstring>
#include <iostream>

// The command-line program's entry. The full grammar grows in cli/grammar; until
// then the program answers its version and nothing else.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "tidewharf 0.1.0\n";
    return 0;
  }
  std::cerr << "usage: tidewharf --version\n";
  return 2;
}
