#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "tools/tool.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The dump's numbers are in the canonical form, whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> words(argv + 1, argv + argc);
    return diduriza::tool::RunTool(words, std::cout, std::cerr);
}
