// Qt's own texts in the window speak French, as the program does.
#include "window/QtTexts.h"
#include "window/TextArea.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>

// Installs the French translations once for the run, then builds the standard context menu of a
// text area and of a line edit and checks its wording. Each data row names one control, and the
// menu is made a child of that control so both go together. A row fails when a French entry is
// absent, and also when an English one is still there.
class TestQtTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(InstallQtTranslations()); }

    void contextMenus_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("text area") << "text area";
        QTest::newRow("key box") << "key box";
    }

    // What the menus say, without the accelerators' ampersands.
    void contextMenus()
    {
        QFETCH(QString, control);
        std::unique_ptr<QWidget> widget;
        QMenu* menu = nullptr;
        if (control == QStringLiteral("text area")) {
            auto* area = new TextArea;
            widget.reset(area);
            menu = area->createStandardContextMenu();
        } else {
            auto* key = new QLineEdit;
            widget.reset(key);
            menu = key->createStandardContextMenu();
        }
        // The control frees the menu with itself.
        menu->setParent(widget.get(), menu->windowFlags());
        QStringList texts;
        // Qt puts the shortcut after a tab in an action's text, so "&Copier\tCtrl+C" is compared
        // as "Copier". Separators are passed over because they carry no text.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().remove(u'&').section(u'\t', 0, 0);
        for (const QString& french : {QStringLiteral("Annuler"), QStringLiteral("Tout sélectionner"),
                                      QStringLiteral("Copier"), QStringLiteral("Coller")})
            QVERIFY2(texts.contains(french), qPrintable(texts.join(u'|')));
        for (const QString& english : {QStringLiteral("Undo"), QStringLiteral("Select All")})
            QVERIFY2(!texts.contains(english), qPrintable(texts.join(u'|')));
    }
};

QTEST_MAIN(TestQtTexts)
#include "QtTextsTest.moc"
