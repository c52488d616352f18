// Writes the source of the reading table KVPinyin looks characters up in (KVPinyinReadings.h):
// every ideograph's reading as ICU's Han-Latin transliterator gives it on the build machine.
// Usage: make_pinyin_table OUTPUT.cpp
#include "KVPinyinReference.h"

#include <unicode/uclean.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr int kPageBits = 8;
constexpr int kPageSize = 1 << kPageBits;
constexpr int kBlocks = kvpinyin_reference::kCodePoints >> kPageBits;
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    int status = 0;
    {
        const auto transliterator = kvpinyin_reference::makeTransliterator();
        if (!transliterator) {
            std::fprintf(stderr, "make_pinyin_table: ICU could not build the Han-Latin transliterator\n");
            return 1;
        }
        // Reading numbers start at 1 (0: none), in order of first sight.
        std::map<std::string, int> numbers;
        std::vector<std::string> readings;
        std::vector<std::vector<int>> pages{std::vector<int>(kPageSize, 0)}; // page 0: no readings
        std::map<std::vector<int>, int> pageNumbers{{pages[0], 0}};
        std::vector<int> blockPage(kBlocks, 0);
        for (int block = 0; block < kBlocks; ++block) {
            std::vector<int> page(kPageSize, 0);
            for (int i = 0; i < kPageSize; ++i) {
                const std::string r = kvpinyin_reference::reading(*transliterator, (block << kPageBits) | i);
                if (r.empty())
                    continue;
                auto [it, added] = numbers.try_emplace(r, int(readings.size()) + 1);
                if (added)
                    readings.push_back(r);
                page[i] = it->second;
            }
            auto [it, added] = pageNumbers.try_emplace(page, int(pages.size()));
            if (added)
                pages.push_back(page);
            blockPage[block] = it->second;
        }

        if (readings.empty()) {
            std::fprintf(stderr, "make_pinyin_table: ICU gave no character a reading\n");
            return 1;
        }

        std::vector<unsigned> starts{0};
        std::string letters;
        for (const std::string &r : readings) {
            letters += r;
            starts.push_back(unsigned(letters.size()));
        }

        // One object in a section of its own (placed after the library's other constants),
        // aligned to and padded out to 64 KB: the kernel maps a file's cached pages in 64 KB
        // windows around a page the process touches, so the constants in use page none of the
        // table in, and the table does not split them into more windows.
        std::ostringstream out;
        out << "// Made at build time by make_pinyin_table from ICU's Han-Latin transliterator; not edited.\n"
               "#include \"KVPinyinReadings.h\"\n\nnamespace {\n\n"
               "struct alignas(65536) Table {\n"
               "    quint16 blockPages["
            << kBlocks << "];\n    quint16 pages[" << pages.size() << "][" << kPageSize << "];\n    quint32 starts["
            << starts.size() << "];\n    char letters[" << letters.size() + 1 << "];\n};\n\n"
            << "__attribute__((section(\"kvpinyin_readings\"))) const Table kTable = {\n    {";
        for (int i = 0; i < kBlocks; ++i)
            out << (i % 32 ? " " : "\n        ") << blockPage[i] << ",";
        out << "\n    },\n    {\n";
        for (const auto &page : pages) {
            out << "        {";
            for (int i = 0; i < kPageSize; ++i)
                out << (i % 32 ? " " : "\n            ") << page[i] << ",";
            out << "\n        },\n";
        }
        out << "    },\n    {";
        for (size_t i = 0; i < starts.size(); ++i)
            out << (i % 16 ? " " : "\n        ") << starts[i] << ",";
        out << "\n    },";
        for (size_t i = 0; i < letters.size(); i += 64)
            out << "\n    \"" << letters.substr(i, 64) << "\"";
        out << ",\n};\n\n} // namespace\n\nnamespace kvpinyin {\n"
               "const quint16 *const kBlockPages = kTable.blockPages;\n"
               "const quint16 (*const kPages)[256] = kTable.pages;\n"
               "const quint32 *const kReadingStarts = kTable.starts;\n"
               "const char *const kReadingLetters = kTable.letters;\n"
               "} // namespace kvpinyin\n";

        // Written whole or not at all, so a failed run leaves no half table for the next build.
        const std::string path = argv[1];
        const std::string part = path + ".part";
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << out.str();
        file.close();
        if (!file || std::rename(part.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "make_pinyin_table: could not write %s\n", path.c_str());
            status = 1;
        }
    }
    u_cleanup();
    return status;
}
