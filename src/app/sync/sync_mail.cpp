/*
 * Composes a Base64 text mail and passes it to the configured SMTP server through libcurl.
 * Mailer::send builds the whole message in memory, and libcurl then pulls it piece by piece
 * through read_part, whose position is kept in a Reading on send's stack. The curl handle and the
 * recipient list belong to one call; only libcurl's global start is shared.
 */
#include "app/sync/sync_mail.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ziwei::app::sync {

namespace {

std::string base64(const std::string& bytes) {
    // The macro counts a closing NUL: one byte needs 5 characters, 4 of Base64 and the NUL, which
    // the resize drops.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A header value keeps to one line whatever it was given.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

struct Reading {
    const std::string* text;
    std::size_t at = 0;
};

// Copies at most size * count bytes and advances. Once the text is used up it returns 0, which
// tells libcurl that the message is complete.
std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Reading*>(user);
    const std::size_t n = std::min(size * count, r->text->size() - r->at);
    std::copy_n(r->text->data() + r->at, n, buffer);
    r->at += n;
    return n;
}

}  // namespace

std::string mail_message(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& body) {
    std::string encoded = base64(body), lines;
    // MIME allows 76 characters a line: 100 encoded characters become lines of 76 and 24.
    for (std::size_t k = 0; k < encoded.size(); k += 76) lines += encoded.substr(k, 76) + "\r\n";
    return "From: " + one_line(from) + "\r\nTo: " + one_line(to) + "\r\nSubject: =?UTF-8?B?" + base64(subject) +
           "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           lines;
}

bool Mailer::send(const std::string& to, const std::string& subject, const std::string& body) const {
    static std::once_flag started;
    // Several threads may send their first mail at once; call_once lets one of them initialise
    // libcurl while the others wait.
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string message = mail_message(config_.from, to, subject, body);
    // libcurl keeps bare pointers to this and to the recipient list, so both must live until
    // curl_easy_perform returns.
    Reading reading{&message};
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + one_line(to) + ">").c_str());
    const std::string sender = "<" + one_line(config_.from) + ">";
    curl_easy_setopt(curl, CURLOPT_URL, config_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (config_.starttls) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!config_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, config_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, config_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_part);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reading);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Bounds the whole transfer in seconds, and with it the time a caller such as send_code keeps
    // its transaction open.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) log_(std::string("mail to the SMTP server failed: ") + curl_easy_strerror(result));
    return result == CURLE_OK;
}

}  // namespace ziwei::app::sync
