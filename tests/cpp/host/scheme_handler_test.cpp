/*
 * Checks where withContentSecurityPolicy puts the policy's meta tag: right after the opening head
 * tag, whatever its case or attributes, or at the very start of a page without one. A browser
 * applies such a policy only to what follows the tag, so it has to precede the scripts.
 */
#include <gtest/gtest.h>

#include "host/scheme_handler.h"

namespace {

TEST(ContentSecurityPolicy, GoesBeforeEveryScriptOfThePage) {
    // Built from the current policy text, so a change of the policy itself does not break these
    // cases.
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            host::contentSecurityPolicy().toUtf8() + "\">";
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"<!doctype html><html><head><script src=/a.js></script></head></html>",
         "<!doctype html><html><head>" + meta + "<script src=/a.js></script></head></html>"},
        {"<HTML><HEAD lang=en><title>x</title></HEAD>",
         "<HTML><HEAD lang=en>" + meta + "<title>x</title></HEAD>"},
        // <header> is no head; a page without a head gets the policy first of all.
        {"<header>x</header><script>1</script>", meta + "<header>x</header><script>1</script>"},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(host::withContentSecurityPolicy(page), expected);
}

}  // namespace
