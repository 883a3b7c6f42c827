#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace zentavo {

// A panel: a coloured area with a one-pixel bevel and a caption centred on
// it. It never takes the keyboard focus. Assistive technologies read a
// captioned panel as static text named by its caption, unless it has been
// given an accessible name of its own.
class Panel : public QWidget {
    Q_OBJECT
public:
    enum class Bevel { Raised, Lowered };

    Panel(const QString &caption, QColor color, QWidget *parent = nullptr);

    [[nodiscard]] QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(QColor color);

    // The caption's colour; its font is the widget's font.
    [[nodiscard]] QColor fontColor() const { return m_fontColor; }
    void setFontColor(QColor color);

    [[nodiscard]] Bevel bevel() const { return m_bevel; }
    void setBevel(Bevel bevel);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QColor m_color;
    QColor m_fontColor = Qt::black;
    Bevel m_bevel = Bevel::Raised;
};

} // namespace zentavo
