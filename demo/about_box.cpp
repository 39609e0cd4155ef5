/*
 * Builds a modal dialog of fixed size entirely in code: a raised panel around a sunken one that
 * holds the drawn logo and rows of text, with an OK button below. Positions are pixels within the
 * parent widget, so moving a panel moves its content too. Qt's parent ownership deletes the child
 * widgets together with the dialog.
 */
#include "demo/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

TAboutBox* AboutBox = nullptr;

namespace {

// The project's mark: a shield over a table grid.
QPixmap Logo() {
    QPixmap picture(64, 64);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter paint(&picture);
    paint.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(32, 4);
    // The outline mirrors itself around x = 32: its sides lie at 58 and 6, both 26 away.
    shield.lineTo(58, 14);
    shield.cubicTo(58, 40, 46, 54, 32, 60);
    shield.cubicTo(18, 54, 6, 40, 6, 14);
    shield.closeSubpath();
    paint.fillPath(shield, QColor(0, 0, 128));
    paint.setPen(QPen(Qt::white, 2));
    // Gives rows at y = 20, 28, 36 and 44, the same span as the vertical line below.
    for (int y = 20; y <= 44; y += 8) paint.drawLine(16, y, 48, y);
    paint.drawLine(28, 20, 28, 44);
    return picture;
}

QLabel* Line(QWidget* parent, const QString& text, int x, int y, int width, bool bold = false,
             Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, 18);
    // Vertical centering is added here, so callers pass only the horizontal part.
    label->setAlignment(align | Qt::AlignVCenter);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(299, 252);
    setModal(true);

    auto* panel = new QFrame(this);
    // Leaves 8 pixels at either side: 8 + 283 + 8 is the dialog's width of 299.
    panel->setGeometry(8, 8, 283, 197);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    auto* inner = new QFrame(panel);
    inner->setGeometry(4, 4, 275, 189);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* logo = new QLabel(inner);
    logo->setPixmap(Logo());
    logo->setGeometry(8, 8, 64, 64);
    auto* maker = new QLabel(QStringLiteral("DIduriza"), inner);
    QFont large = font;
    large.setPixelSize(18);
    large.setBold(true);
    maker->setFont(large);
    maker->setStyleSheet(QStringLiteral("color: navy"));
    maker->setGeometry(80, 12, 190, 26);
    Line(inner, QStringLiteral("\u00a9 the DIduriza project"), 80, 44, 190);
    Line(inner, QStringLiteral("Product Name"), 8, 82, 90);
    Line(inner, QStringLiteral("DIduriza Component"), 100, 82, 170, true);
    Line(inner, QStringLiteral("Version"), 8, 100, 90);
    Line(inner, QStringLiteral("2.0"), 100, 100, 170, true);
    Line(inner, QStringLiteral("Telephone: none, please write instead"), 4, 124, 267, false, Qt::AlignHCenter);
    Line(inner, QStringLiteral("Fax: none"), 4, 140, 267, false, Qt::AlignHCenter);
    Line(inner, QStringLiteral("E-mail: the project's issue tracker"), 4, 156, 267, false, Qt::AlignHCenter);
    Line(inner, QStringLiteral("Web: the DIduriza project's repository"), 4, 172, 267, false, Qt::AlignHCenter);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(112, 215, 75, 25);
    OKButton->setDefault(true);
    // Accepting hides the dialog without deleting it, so it can be shown again.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // move() places the top left corner, so half the dialog's size is taken off the screen's
        // center.
        move(area.center() - rect().center());
    }
}
