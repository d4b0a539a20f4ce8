#include "network/RequestCheck.h"

#include <algorithm>

#include "pal/kd_log.h"

namespace Network {

namespace {

bool isBlankOrControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

bool startsWithNoCase(const std::string& text, const std::string& lower) {
    return text.size() >= lower.size() &&
           std::equal(lower.begin(), lower.end(), text.begin(), [](char wanted, char c) {
               return wanted == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
           });
}

// "http://user:password@host" would add a header with them. libcurl takes more slashes for two.
bool hasUserInformation(const std::string& url) {
    const std::size_t begin = url.find_first_not_of('/', url.find("://") + 1);
    const std::size_t end = url.find_first_of("/?#", begin);
    const std::size_t mark = url.find('@', begin);
    return mark != std::string::npos && (end == std::string::npos || mark < end);
}

const char* findFault(const HttpRequest& request) {
    const std::string& url = request.getUrl();
    if (std::any_of(url.begin(), url.end(), &isBlankOrControl)) {
        return "a blank or control character in its URL";
    }
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) {
        return "its URL is neither http nor https";
    }
    if (hasUserInformation(url)) {
        return "a user name in its URL";
    }
    if (url.find('#') != std::string::npos) {
        return "a # in its URL, after which nothing is sent";
    }
    if (request.getMethod() != "GET" && request.getMethod() != "POST") {
        return "its method is neither GET nor POST";
    }
    const bool hasBody = request.isChunked() || !request.getBody().empty();
    if (hasBody && request.getMethod() == "GET") {
        return "GET with a body";
    }
    if (request.isChunked() && !request.getWriter()) {
        return "nobody writes its body";
    }
    return nullptr;
}

}  // namespace

bool canBeSent(const boost::shared_ptr<HttpRequest>& request) {
    const char* const fault = request ? findFault(*request) : "there is none";
    if (fault != nullptr) {
        kdLogFormatMessage("Network: a request cannot be sent: %s", fault);
    }
    return fault == nullptr;
}

}  // namespace Network
