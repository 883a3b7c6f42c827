#pragma once

#include <QString>
#include <QWidget>

namespace zentavo {

// A status bar in simple mode: one text across the whole bar, no panels, in
// the system's text colour and the bar's font. Assistive technologies read
// it as a status bar named by its text, unless it has been given an
// accessible name of its own.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    [[nodiscard]] QString simpleText() const { return m_text; }
    void setSimpleText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace zentavo
