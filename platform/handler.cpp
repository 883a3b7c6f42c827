#include "platform/handler.h"

#include "net/sockets/error.h"
#include "platform/boxes.h"

#include <QByteArrayView>

namespace zentavo {

namespace {

// The error box ends a sentence that the error's text leaves open: a period
// goes after any character that sorts after '.', so after letters and digits
// but not after '.', ')', '!' or a quote.
QString withPeriod(const QString &text)
{
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

} // namespace

void ShowErrorBox(const QString &text, QWidget *parent)
{
    ShowMessageBox(OpenBox::Kind::Error, withPeriod(text), parent);
}

QString ErrorText(const std::exception &error)
{
    const char *what = error.what();
    const QByteArrayView bytes(what ? what : "");
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

void ShowUnhandledErrorsInBoxes()
{
    SetUnhandledErrorSink([](const std::exception &error) { ShowErrorBox(ErrorText(error)); });
}

} // namespace zentavo
