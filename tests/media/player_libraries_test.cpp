// What the dynamic loader maps at start-up: the player needs neither
// GStreamer nor GObject until the first Open loads its module, and the module
// shows the loader nothing but its factory.

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Holds a whole ELF file in memory and reads its tables in place, as 64-bit structures in the
// host's byte order. The accessors follow the file's offsets without checks, so callers test
// valid() first.
class ElfFile {
public:
    explicit ElfFile(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened leaves this empty, and valid() then returns false.
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }

    bool valid() const
    {
        return bytes_.size() >= sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0
            && bytes_[EI_CLASS] == ELFCLASS64;
    }

    // The DT_NEEDED entries of the dynamic section.
    std::vector<std::string> needed() const
    {
        std::vector<std::string> names;
        // The entries run until DT_NULL; a name is stored as an offset into the string table whose
        // section index is sh_link.
        for (const Elf64_Shdr* s : sections(SHT_DYNAMIC))
            for (auto* d = at<Elf64_Dyn>(s->sh_offset); d->d_tag != DT_NULL; ++d)
                if (d->d_tag == DT_NEEDED)
                    names.emplace_back(string(s->sh_link, d->d_un.d_val));
        return names;
    }

    // The symbols the file defines for others to use.
    std::vector<std::string> exported() const
    {
        std::vector<std::string> names;
        for (const Elf64_Shdr* s : sections(SHT_DYNSYM)) {
            const auto* sym = at<Elf64_Sym>(s->sh_offset);
            for (size_t i = 0; i < s->sh_size / sizeof(Elf64_Sym); ++i) {
                const int bind = ELF64_ST_BIND(sym[i].st_info);
                // Undefined entries are the file's own imports, and local ones are invisible to
                // other modules; neither counts as exported.
                if (sym[i].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                    names.emplace_back(string(s->sh_link, sym[i].st_name));
            }
        }
        return names;
    }

private:
    template <class T>
    const T* at(uint64_t offset) const { return reinterpret_cast<const T*>(bytes_.data() + offset); }

    const Elf64_Shdr* section(size_t i) const
    {
        const auto* h = at<Elf64_Ehdr>(0);
        // The stride comes from the header: with e_shoff 1000 and entries of 64 bytes, section 2
        // starts at 1000 + 2 * 64 = 1128.
        return at<Elf64_Shdr>(h->e_shoff + i * h->e_shentsize);
    }

    std::vector<const Elf64_Shdr*> sections(uint32_t type) const
    {
        std::vector<const Elf64_Shdr*> found;
        for (size_t i = 0; i < at<Elf64_Ehdr>(0)->e_shnum; ++i)
            if (section(i)->sh_type == type)
                found.push_back(section(i));
        return found;
    }

    std::string string(size_t table, uint64_t offset) const
    {
        return at<char>(section(table)->sh_offset + offset);
    }

    std::vector<char> bytes_;
};

bool startsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so
    // "libgstreamer-1.0.so.0" passes for "libgst" and the rest of the text is not scanned.
    return s.rfind(prefix, 0) == 0;
}

TEST(PlayerLibraries, PlayerNeedsNoGStreamerNorGObject)
{
    const ElfFile player(SOLLUMO_EXECUTABLE);
    ASSERT_TRUE(player.valid());
    const auto needed = player.needed();
    // An empty list would let the loop below pass without testing anything, so a library the
    // player is known to need must be found first.
    ASSERT_TRUE(std::any_of(needed.begin(), needed.end(), [](auto& n) { return startsWith(n, "libQt6Core"); }))
        << "the dynamic section was not read";
    for (const auto& name : needed) {
        EXPECT_FALSE(startsWith(name, "libgst")) << name;
        EXPECT_FALSE(startsWith(name, "libgobject")) << name;
    }
}

TEST(PlayerLibraries, ModuleNeedsGStreamerAndExportsOnlyItsFactory)
{
    const ElfFile module(SOLLUMO_ENGINE_MODULE);
    ASSERT_TRUE(module.valid());
    const auto needed = module.needed();
    EXPECT_TRUE(std::any_of(needed.begin(), needed.end(), [](auto& n) { return startsWith(n, "libgstreamer-1.0"); }));
    // The whole list is compared, so one more visible symbol, even a weak one, fails the test just
    // as a missing factory does.
    EXPECT_EQ(module.exported(), std::vector<std::string>{"sollumo_create_engine"});
}

} // namespace
