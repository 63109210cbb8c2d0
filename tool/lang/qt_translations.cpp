#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "language_control.h"

namespace {

// Qt's translations but for the standard buttons' captions, which the tool
// names itself (by the language's style sheet, on Qt's English captions).
class DialogTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        if (context && qstrcmp(context, "QPlatformTheme") == 0)
            return QString();
        return QTranslator::translate(context, source, disambiguation, n);
    }
};

}  // namespace

bool useQtTranslations(int languageModel) {
    // One translator for the process, owned here; the application only borrows it.
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (languageModel != LGM_CN)
        return true;
    auto* t = new DialogTranslator;
    // A Windows program folder carries them in res/translations; Linux has
    // them where Qt's own package put them.
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (!t->load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/res/translations")) &&
        !t->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}
