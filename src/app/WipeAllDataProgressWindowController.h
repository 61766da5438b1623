#pragma once

#include <QWidget>

namespace quenlith {

// The small panel shown while the user's data is wiped: two lines of text and a busy
// indicator, no buttons. Created without a parent; deleted when closed.
class WipeAllDataProgressWindowController : public QWidget {
    Q_OBJECT
public:
    WipeAllDataProgressWindowController();
};

} // namespace quenlith
