/*
 * Builds the wipe progress panel entirely in the constructor with fixed geometry: a bold title, a
 * dimmer detail line and an indeterminate bar, laid out by hand in a 380 by 132 window.
 */
#include "app/WipeAllDataProgressWindowController.h"

#include <QLabel>
#include <QProgressBar>

namespace quenlith {

// CustomizeWindowHint with only the title hint leaves the frame without close or minimize buttons,
// and the tool window stays above others.
WipeAllDataProgressWindowController::WipeAllDataProgressWindowController()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("wipeAllDataProgressWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Wiping Quenlith Data"));
    setFixedSize(380, 132);

    auto* title = new QLabel(QStringLiteral("Deleting backend data and clearing local Quenlith content..."), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // Children are positioned absolutely: each spans 332 pixels, the window width less 24 on each
    // side.
    title->setGeometry(24, 28, 332, 22);

    auto* detail = new QLabel(
        QStringLiteral("This can take a few seconds. Quenlith will stay signed in when the wipe finishes."), this);
    QFont detailFont = detail->font();
    detailFont.setPointSize(12);
    detail->setFont(detailFont);
    detail->setForegroundRole(QPalette::PlaceholderText);
    detail->setGeometry(24, 56, 332, 18);

    // A range of 0...0 makes the bar a busy indicator that animates from the start.
    auto* progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setGeometry(24, 88, 332, 20);
}

} // namespace quenlith
