// Writes the board loading fuzzer's starting corpus: the board's own test
// programs, real linked images, each as loaded at its own address and at
// 0x80001000, so mutations start from files the board accepts.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_board_loading_seeds DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    // The fuzzer's prefix: a flag byte, then the load address, little-endian.
    const std::string prefixes[] = {std::string(5, '\0'), std::string("\x01\x00\x10\x00\x80", 5)};
    int index = 0;
    for (const char* program : {"board_cases", "mini_loader"}) {
        const std::string path = std::string(VELMORA_TEST_PROGRAMS) + "/" + program + ".elf";
        std::ifstream in(path, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (file.empty()) {
            std::cerr << "make_board_loading_seeds: cannot read " << path << "\n";
            return 1;
        }
        for (const std::string& prefix : prefixes) {
            std::ofstream out(directory + "/seed-" + std::to_string(index++), std::ios::binary);
            out << prefix << file;
            if (!out) {
                std::cerr << "make_board_loading_seeds: cannot write to " << directory << "\n";
                return 1;
            }
        }
    }
    return 0;
}
