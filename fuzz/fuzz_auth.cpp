// auth.json as the cloud client reads it: any bytes in the file give either
// no login or one whose token can be sent in a header; a login that was
// read is saved and read back as it was, and is the token a request acts with.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/cloud/cloud_auth.hpp"
#include "app/cloud/cloud_config.hpp"
#include "data_dir.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app::cloud;
    const std::filesystem::path file = fuzz_data_dir() / AUTH_NAME;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto auth = load_auth();
    if (!auth) {
        require(token_or_saved("").empty());
        require(token_or_saved("given") == "given");
        return 0;
    }
    require(auth->is_object());
    const std::string token = auth->at("token").get<std::string>();
    require(!token_problem(token));
    require(token_or_saved("") == token);

    save_auth(*auth);
    struct stat st {};
    require(::stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600);
    require(load_auth() == auth);
    clear_auth();
    require(!load_auth());
    return 0;
}
