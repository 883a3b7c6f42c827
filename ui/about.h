#pragma once

// TForm3: the About box, which also serves as the start-up splash.

#include <QDialog>

#include <cstdint>

class QPushButton;
class QTimer;

namespace zentavo {

class Label;
class Picture;

// Timer ticks counted by the splash: one counter for the whole program, set
// to 0 by every TForm3 when it is created.
inline std::int32_t SplashTicks = 0;

// The About box: product, version, maker and author over a blue gradient,
// with a "CLoSE" button. Every showing is a new instance, owned by the main
// window; closing one hides it, and all are destroyed with their owner.
//
// The same window is the start-up splash once MakeSplash() has taken its
// border and button away. Its timer ticks every 100 ms in both uses, but
// only a borderless window counts the ticks, and the count closes it on the
// 21st: the About box stays until its button is pressed.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget *owner);

    // Splash mode: no border, exactly the size of the picture, no button.
    void MakeSplash();

    // Shows the window centred on the screen and returns once it has closed.
    // No other window of the program takes input meanwhile.
    void ShowModal();

    // Handlers.
    void Timer1Timer();
    void FormClose();
    void Button1Click();

    // Components, in creation order.
    Picture *Image1 = nullptr;
    Label *Label2 = nullptr;
    Label *Label4 = nullptr;
    Label *Label5 = nullptr;
    Label *Label7 = nullptr;
    Label *Label8 = nullptr;
    Label *Label9 = nullptr;
    Label *Label10 = nullptr;
    Label *Label11 = nullptr;
    Label *Label1 = nullptr;
    QPushButton *Button1 = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    // Every way of closing ends here: the button, the splash's last tick and
    // a close from the window manager.
    void done(int result) override;
    // Escape closes the About box as its button does; the splash, which has
    // no button, stays.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
};

} // namespace zentavo
