// Stands in for the report sender: writes the arguments it got, one a line,
// to $TMPDIR/sender-args.txt (through a rename, so a reader never sees half).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const std::string part = folder + "/sender-args.part", done = folder + "/sender-args.txt";
    FILE* out = std::fopen(part.c_str(), "w");
    if (!out) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return std::rename(part.c_str(), done.c_str()) == 0 ? 0 : 1;
}
