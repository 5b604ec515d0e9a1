// A backup file's import as a round trip: whatever the file holds, the
// import either refuses it whole or takes what it can; the history it
// leaves, exported and imported again, adds nothing and refuses nothing,
// and exporting once more gives the same records. A file that is not JSON
// is refused as such, and only such a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/store/store.hpp"
#include "data_dir.hpp"
#include "require.hpp"

namespace {

// The records of an export, without the time it was made.
nlohmann::ordered_json records_of(const std::string& backup) {
    auto value = nlohmann::ordered_json::parse(backup, nullptr, false);
    require(value.is_object() && value.contains("records") && value["records"].is_array());
    require(value["count"] == value["records"].size());
    return value["records"];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app::store;
    clear_all();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ImportResult first = import_backup(text);
    // The records are read by a faster reader than the file around them:
    // the file is still refused as not JSON exactly when it is not JSON.
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos)
        require((first.error == "文件不是完整的备份（可能只下载或复制了一部分，或已损坏），无法读取") ==
                !nlohmann::json::accept(text));
    if (first.error) {
        require(first.added == 0 && first.present == 0 && count_charts() == 0);
        return 0;
    }
    require(first.added == count_charts());
    require(first.recast <= first.added);
    require(first.reasons.size() <= 10 && (first.refused == 0) == first.reasons.empty());

    const std::string exported = export_backup();
    const nlohmann::ordered_json records = records_of(exported);
    const ImportResult again = import_backup(exported);
    require(!again.error && again.added == 0 && again.refused == 0 && again.recast == 0);
    require(again.present == first.added);
    require(count_charts() == first.added);
    require(records_of(export_backup()) == records);
    return 0;
}
