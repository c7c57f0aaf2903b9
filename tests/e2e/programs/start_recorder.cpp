// A program that only records how it was started: its arguments, one a line, in
// "started.txt" beside itself.
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::string self = argv[0];
    std::string dir = self.substr(0, self.find_last_of("/\\") + 1);
    std::ofstream out(dir + "started.txt", std::ios::binary);
    for (int i = 1; i < argc; ++i) {
        out << argv[i] << '\n';
    }
    return 0;
}
