#pragma once

#include <QByteArray>

namespace quenlith::test {

inline constexpr char kPasswordValue[] = "hunter2secret";
inline constexpr char kEmailValue[] = "alice@example.org";

// The page the Chromium tests and the benchmark read: headings, paragraphs (one selected by
// the page's script), links (one of them navigation), a password and an e-mail field.
inline QByteArray testPageHtml()
{
    return QByteArrayLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Quenlith Probe</title></head><body>
<a href="#main">Skip to content</a>
<h1>Main Heading</h1>
<p id="sel">This paragraph is selected by the page script.</p>
<h2>Second Level</h2>
<p>Another paragraph with a <a href="/next">next page link</a> inside it.</p>
<h3>Third Level</h3>
<p>A closing paragraph that is long enough to count.</p>
<form>
<label for="pw">Password</label><input id="pw" type="password" value="hunter2secret">
<label for="em">Contact</label><input id="em" type="email" value="alice@example.org">
<input type="text" aria-label="Full name" value="Robert Builder">
</form>
<button>Send it</button>
<script>window.getSelection().selectAllChildren(document.getElementById('sel'));</script>
</body></html>
)");
}

} // namespace quenlith::test
