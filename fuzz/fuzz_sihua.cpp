// The `sihua` setting read as a table of the four transformations: any text
// is a table or a refusal with its message; a table names only stars a table
// may name, each once a row, and its canonical name reads back as the same
// table and is its own canonical name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/doc/sihua_setting.hpp"
#include "base/error.hpp"
#include "core/sihua.hpp"
#include "core/sihua_table.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::core;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    SihuaTable table;
    try {
        table = ziwei::app::read_sihua_setting(in).table;
    } catch (const ziwei::Error& e) {
        require(std::string_view(e.what()).find("sihua") != std::string_view::npos);
        return 0;
    }
    for (const auto& row : table) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            require(std::find(SIHUA_STARS.begin(), SIHUA_STARS.end(), row[k]) != SIHUA_STARS.end());
            require(std::count(row.begin(), row.end(), row[k]) == 1);
        }
    }
    const std::string name = sihua_table_name(table);
    const SihuaTable back = ziwei::app::read_sihua_setting(name).table;
    require(back == table);
    require(sihua_table_name(back) == name);
    return 0;
}
