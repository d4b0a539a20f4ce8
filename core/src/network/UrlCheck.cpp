// The rule for addresses: what cannot add to a request, and what libcurl's parser takes.
#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "core/network/HttpRequest.h"
#include "core/util/Ascii.h"

namespace Network {

namespace {

// Far below the length that libcurl refuses.
constexpr std::size_t LONGEST_WITHOUT_PARSING = std::size_t{64} * 1024;

// Looks at all characters, without a branch for each: usage records have long addresses.
bool hasBlankOrControl(const std::string& url) {
    return std::count_if(url.begin(), url.end(),
                         [](char c) { return c == ' ' || Util::isControl(c); }) > 0;
}

// "http://user:password@host" would add a header with them. libcurl takes more slashes for two.
bool hasUserInformation(const std::string& url) {
    const std::size_t begin = url.find_first_not_of('/', url.find("://") + 1);
    const std::size_t end = url.find_first_of("/?#", begin);
    const std::size_t mark = url.find('@', begin);
    return mark != std::string::npos && (end == std::string::npos || mark < end);
}

/** The last address that was well-formed, up to its query. */
class LastWellFormed {
  public:
    bool matches(const std::string& address) {
        const std::lock_guard<std::mutex> lock(mutex);
        return address == last;
    }

    void remember(const std::string& address) {
        const std::lock_guard<std::mutex> lock(mutex);
        last = address;
    }

    /** Never destroyed: threads may outlive the static objects of the process. */
    static LastWellFormed& instance() {
        static auto* const known = new LastWellFormed;
        return *known;
    }

  private:
    std::mutex mutex;
    std::string last;
};

std::string parse(const std::string& url) {
    const std::unique_ptr<CURLU, void (*)(CURLU*)> parser(curl_url(), &curl_url_cleanup);
    const CURLUcode code =
        parser ? curl_url_set(parser.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    return code == CURLUE_OK ? ""
                             : std::string("is not well-formed (") + curl_url_strerror(code) + ')';
}

// Parsing costs as much as the rest of a small request's preparation, and most requests go where
// the last one went. A query without blanks and control characters has no syntax.
std::string findSyntaxFault(const std::string& url) {
    if (url.size() > LONGEST_WITHOUT_PARSING) {
        return parse(url);
    }
    const std::string address = url.substr(0, url.find('?'));
    if (LastWellFormed::instance().matches(address)) {
        return "";
    }
    std::string fault = parse(url);
    if (fault.empty()) {
        LastWellFormed::instance().remember(address);
    }
    return fault;
}

}  // namespace

std::string HttpRequest::findUrlFault(const std::string& url) {
    if (hasBlankOrControl(url)) {
        return "has a blank or control character";
    }
    if (!Util::isAtNoCase(url, 0, "http://") && !Util::isAtNoCase(url, 0, "https://")) {
        return "is neither http nor https";
    }
    if (hasUserInformation(url)) {
        return "has a user name";
    }
    if (url.find('#') != std::string::npos) {
        return "has a #, after which nothing is sent";
    }
    return findSyntaxFault(url);
}

}  // namespace Network
