// SPDX-License-Identifier: Apache-2.0
// The request head parser: Boost.Beast's HTTP/1 parser, kept inside this one file. Every text it reports
// points into the caller's buffer, so the message needs no copies.

#include "mg_http_parse_i.h"

#include <boost/beast/http/basic_parser.hpp>

#include <cstring>

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

// A request parser whose callbacks record views into the caller's mg_http_message instead of
// storing fields. m_headers counts the listed headers.
class HeadParser final : public http::basic_parser<true> {
  public:
    HeadParser(const char* base, size_t size, mg_http_message* hm) : m_base(base), m_size(size), m_hm(hm) {}

    size_t header_count() const { return m_headers; }
    bool expect_continue() const { return m_expect_continue; }

  private:
    // True only when the whole view lies within the caller's buffer, so hm never points anywhere
    // else.
    bool inside(string_view text) const {
        return text.data() >= m_base && text.data() + text.size() <= m_base + m_size;
    }
    mg_str view(string_view text) const { return mg_str{text.data(), text.size()}; }

    void on_request_impl(http::verb, string_view method, string_view target, int, error_code& ec) override {
        if (!inside(method) || !inside(target)) {
            ec = http::error::bad_target;
            return;
        }
        m_hm->method = view(method);
        // The target is split at its first '?'. Example: "/a?x=1" gives uri "/a" and query "x=1".
        // Without a '?' the query stays empty from the memset.
        const char* question = static_cast<const char*>(std::memchr(target.data(), '?', target.size()));
        if (question != nullptr) {
            m_hm->uri = mg_str{target.data(), static_cast<size_t>(question - target.data())};
            m_hm->query =
                mg_str{question + 1, static_cast<size_t>(target.data() + target.size() - question - 1)};
        } else {
            m_hm->uri = view(target);
        }
        // "SP HTTP/x.y" follows the target on the request line.
        const char* proto = target.data() + target.size() + 1;
        // Eight bytes cover "HTTP/x.y". They are recorded only if they lie within the buffer.
        if (proto + 8 <= m_base + m_size) {
            m_hm->proto = mg_str{proto, 8};
        }
    }

    // This object parses requests only, so a response line is an error.
    void on_response_impl(int, string_view, int, error_code& ec) override { ec = http::error::bad_version; }

    void on_field_impl(http::field name, string_view name_text, string_view value, error_code& ec) override {
        // A folded value (obs-fold) is rebuilt by the parser outside the buffer; such requests are refused,
        // as a server may do.
        if (!inside(name_text) || !inside(value)) {
            ec = http::error::bad_value;
            return;
        }
        // The size check makes the comparison exact. strncasecmp_ascii lowercases only its first
        // argument, so the second must already be lowercase and as long as the first.
        if (name == http::field::expect && value.size() == 12 && strncasecmp_ascii(value, "100-continue")) {
            m_expect_continue = true;
        }
        // Headers beyond the table are parsed but not listed.
        if (m_headers < MG_MAX_HTTP_HEADERS) {
            m_hm->headers[m_headers].name = view(name_text);
            m_hm->headers[m_headers].value = view(value);
            ++m_headers;
        }
    }

    static bool strncasecmp_ascii(string_view a, const char* b) {
        for (size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != b[i]) {
                return false;
            }
        }
        return true;
    }

    // The parser stops after the head (eager off), so these callbacks do nothing. The body
    // callbacks report every byte as consumed.
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    const char* m_base;
    size_t m_size;
    mg_http_message* m_hm;
    size_t m_headers = 0;
    bool m_expect_continue = false;
};

} // namespace

int mg_http_parse_head(const char* buf, size_t len, struct mg_http_message* hm, struct MgHttpHead* head) {
    // Both outputs start zeroed, so a field the head does not set reads as empty or false.
    std::memset(hm, 0, sizeof(*hm));
    std::memset(head, 0, sizeof(*head));
    HeadParser parser(buf, len, hm);
    parser.header_limit(MG_HTTP_HEAD_LIMIT);
    // An oversized announced body is not a parser error. It is checked against MG_HTTP_BODY_LIMIT
    // below, so it yields -3 instead of -1.
    parser.body_limit(boost::none); // bodies are the manager's business
    // With eager off, put returns once the head is complete and reads none of the body. used is
    // then the head's length.
    parser.eager(false);
    error_code ec;
    const size_t used = parser.put(boost::asio::const_buffer(buf, len), ec);
    if (ec == http::error::need_more) {
        return 0;
    }
    if (ec || !parser.is_header_done() || used == 0) {
        // hm is cleared on failure, so no partial views reach the caller.
        std::memset(hm, 0, sizeof(*hm));
        return ec == http::error::header_limit ? -2 : -1;
    }
    head->keep_alive = parser.keep_alive();
    head->chunked = parser.chunked();
    head->expect_continue = parser.expect_continue();
    const auto length = parser.content_length();
    head->content_length = length ? *length : 0;
    if (head->content_length > MG_HTTP_BODY_LIMIT) {
        std::memset(hm, 0, sizeof(*hm));
        return -3;
    }
    // body and message may extend past len while the body is still arriving. The caller compares
    // message.len with the received bytes before using them.
    hm->head = mg_str{buf, used};
    hm->body = mg_str{buf + used, static_cast<size_t>(head->content_length)};
    hm->message = mg_str{buf, used + static_cast<size_t>(head->content_length)};
    // The head is bounded by MG_HTTP_HEAD_LIMIT, so used fits in an int.
    return static_cast<int>(used);
}
