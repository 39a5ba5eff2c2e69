#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

// How the views show text. Names, titles, signatures and previews come from servers, and Qt's
// Text guesses by default whether a string is markup: a room title of "<img src=…>" would be
// drawn as HTML, fetching the image and drawing whatever rows the markup fakes. So every text
// item of the views states its format, and only the files that build their markup themselves,
// escaping every outside character, state one other than plain text.
namespace qmltext {

// The item types that draw their `text` as markup when left to guess.
inline bool isTextItemType(const QString& type)
{
    const QString last = type.section(u'.', -1);
    return last == u"Text" || last == u"Label" || last == u"TextEdit" || last == u"TextArea";
}

// The controls whose style draws a property of theirs through a label of its own, which guesses
// the format like Text does: the control, the property and the part that replaces that label.
struct StyledLabel {
    const char16_t* control;
    const char16_t* property;
    // Null when the text is drawn by another control (the menu item that opens a submenu, the
    // button that takes an action), which no part of this one replaces: only a literal is safe.
    const char16_t* replacement;
};

inline const StyledLabel* styledLabelOf(const QString& type)
{
    static const StyledLabel labels[] = {
        {u"Button", u"text", u"contentItem"},
        {u"RoundButton", u"text", u"contentItem"},
        {u"ToolButton", u"text", u"contentItem"},
        {u"DelayButton", u"text", u"contentItem"},
        {u"CheckBox", u"text", u"contentItem"},
        {u"RadioButton", u"text", u"contentItem"},
        {u"Switch", u"text", u"contentItem"},
        {u"TabButton", u"text", u"contentItem"},
        {u"MenuItem", u"text", u"contentItem"},
        {u"MenuBarItem", u"text", u"contentItem"},
        {u"ItemDelegate", u"text", u"contentItem"},
        {u"CheckDelegate", u"text", u"contentItem"},
        {u"RadioDelegate", u"text", u"contentItem"},
        {u"SwitchDelegate", u"text", u"contentItem"},
        {u"SwipeDelegate", u"text", u"contentItem"},
        {u"GroupBox", u"title", u"label"},
        {u"Dialog", u"title", u"header"},
        // A tool tip of its own, unlike the engine's shared one, has the style's guessing label.
        {u"ToolTip", u"text", u"contentItem"},
        {u"Menu", u"title", nullptr},
        {u"Action", u"text", nullptr},
    };
    // The templates (`T.Button`) draw nothing of their own.
    if (type.startsWith(u"T."))
        return nullptr;
    const QString last = type.section(u'.', -1);
    for (const StyledLabel& label : labels) {
        if (last == QStringView(label.control))
            return &label;
    }
    return nullptr;
}

struct Token {
    enum Kind { Identifier, Punctuation, Literal } kind = Punctuation;
    QString text;
    int line = 1;
};

// A QML file cut into tokens: comments dropped, string, template and regular-expression
// literals kept whole (a brace inside one opens nothing). Enough of the language to find
// object declarations and their own property bindings; no full parse.
inline QList<Token> tokenize(const QString& source)
{
    QList<Token> tokens;
    const qsizetype n = source.size();
    qsizetype i = 0;
    int line = 1;
    const auto regexMayStart = [&tokens] {
        if (tokens.isEmpty())
            return true;
        const Token& last = tokens.last();
        if (last.kind == Token::Identifier)
            return last.text == u"return" || last.text == u"typeof" || last.text == u"case";
        if (last.kind == Token::Literal)
            return false;
        return last.text != u")" && last.text != u"]";
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (source.mid(i, 2) == u"//") {
            while (i < n && source[i] != u'\n')
                ++i;
            continue;
        }
        if (source.mid(i, 2) == u"/*") {
            const qsizetype end = source.indexOf(u"*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(source.mid(i, stop - i).count(u'\n'));
            i = stop;
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            const int startLine = line;
            qsizetype j = i + 1;
            while (j < n && source[j] != c) {
                if (source[j] == u'\\')
                    ++j;
                else if (source[j] == u'\n')
                    ++line;
                ++j;
            }
            tokens.append({Token::Literal, source.mid(i, j + 1 - i), startLine});
            i = j + 1;
            continue;
        }
        if (c == u'/' && regexMayStart()) {
            qsizetype j = i + 1;
            bool inClass = false;
            while (j < n && source[j] != u'\n') {
                if (source[j] == u'\\') {
                    j += 2;
                    continue;
                }
                if (source[j] == u'[')
                    inClass = true;
                else if (source[j] == u']')
                    inClass = false;
                else if (source[j] == u'/' && !inClass)
                    break;
                ++j;
            }
            ++j;
            while (j < n && source[j].isLetter())
                ++j;
            tokens.append({Token::Literal, source.mid(i, j - i), line});
            i = j;
            continue;
        }
        if (c.isLetter() || c == u'_' || c == u'$') {
            qsizetype j = i + 1;
            while (j < n && (source[j].isLetterOrNumber() || source[j] == u'_' || source[j] == u'$'))
                ++j;
            tokens.append({Token::Identifier, source.mid(i, j - i), line});
            i = j;
            continue;
        }
        if (c.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && (source[j].isLetterOrNumber() || source[j] == u'.'))
                ++j;
            tokens.append({Token::Literal, source.mid(i, j - i), line});
            i = j;
            continue;
        }
        if (source.mid(i, 2) == u"=>") {
            tokens.append({Token::Punctuation, QStringLiteral("=>"), line});
            i += 2;
            continue;
        }
        tokens.append({Token::Punctuation, QString(c), line});
        ++i;
    }
    return tokens;
}

// One object declaration (`Text { … }`): its type as written and the bindings of its own body,
// nested objects and blocks left out.
struct ObjectDeclaration {
    QString type;
    int line = 0;
    // Property name → the tokens of its value, for bindings written "name: value".
    QHash<QString, QStringList> bindings;
};

// `property alias name: target.property`, with the target cut at its first ".".
struct AliasDeclaration {
    int line = 0;
    QString target;
    QString property;
};

// What the rules read of one file.
struct FileScan {
    QList<ObjectDeclaration> objects;
    QList<AliasDeclaration> aliases;
    // Lines where `textFormat` is named anywhere but as the key of an object's own binding: set
    // in script, in a JavaScript object (`createObject`'s properties), through `Binding` or
    // `PropertyChanges` by name or as `item.textFormat`, or exported by an alias. The format
    // those set is out of the rules' sight.
    QList<int> formatsOutOfSight;
    // Lines that make objects from QML text at run time, which no scan of the files can read.
    QList<int> objectsFromText;
};

// The type that a "{" at `open` declares an object of, or "" when the brace opens a block, a
// function body, an object literal or an enum.
inline QString declaredType(const QList<Token>& tokens, qsizetype open)
{
    qsizetype k = open - 1;
    if (k < 0 || tokens[k].kind != Token::Identifier || !tokens[k].text.front().isUpper())
        return {};
    QStringList parts{tokens[k].text};
    while (k >= 2 && tokens[k - 1].text == u"." && tokens[k - 2].kind == Token::Identifier) {
        parts.prepend(tokens[k - 2].text);
        k -= 2;
    }
    const QString before = k >= 1 ? tokens[k - 1].text : QString();
    // `enum Kind {`, and a function's return type (`function f(): Item {`).
    if (before == u"enum" || before == u"." || (before == u":" && k >= 2 && tokens[k - 2].text == u")"))
        return {};
    return parts.join(u'.');
}

// Whether a token names `name`, as an identifier or as a string literal holding just it.
inline bool namesWord(const Token& token, QStringView name)
{
    if (token.kind == Token::Identifier)
        return token.text == name;
    return token.kind == Token::Literal && token.text.size() == name.size() + 2
           && QStringView(token.text).mid(1, name.size()) == name
           && (token.text.front() == u'"' || token.text.front() == u'\'' || token.text.front() == u'`');
}

inline FileScan scanFile(const QString& source)
{
    const QList<Token> tokens = tokenize(source);
    struct Frame {
        qsizetype declaration = -1; // index into `scan.objects`, -1 for a block
        int parens = 0;
    };
    FileScan scan;
    QList<Frame> frames;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == Token::Punctuation && t.text == u"{") {
            const QString type = declaredType(tokens, k);
            Frame frame;
            if (!type.isEmpty()) {
                scan.objects.append({type, t.line, {}});
                frame.declaration = scan.objects.size() - 1;
            }
            frames.append(frame);
            continue;
        }
        if (t.kind == Token::Punctuation && t.text == u"}") {
            if (!frames.isEmpty())
                frames.removeLast();
            continue;
        }
        if (namesWord(t, u"createQmlObject"))
            scan.objectsFromText.append(t.line);
        const bool inDeclaration = !frames.isEmpty() && frames.last().declaration >= 0;
        // "name: value" at the top of an object's body.
        const bool ownBinding = inDeclaration && frames.last().parens == 0 && t.kind == Token::Identifier
                                && k + 1 < tokens.size() && tokens[k + 1].text == u":"
                                && (k == 0 || tokens[k - 1].text != u".");
        if (namesWord(t, u"textFormat") && !ownBinding)
            scan.formatsOutOfSight.append(t.line);
        if (t.kind == Token::Identifier && t.text == u"alias" && k >= 1 && tokens[k - 1].text == u"property"
            && k + 5 < tokens.size() && tokens[k + 2].text == u":") {
            const Token& target = tokens[k + 3];
            AliasDeclaration alias{t.line, target.text, {}};
            if (tokens[k + 4].text == u"." && tokens[k + 5].line == target.line)
                alias.property = tokens[k + 5].text;
            scan.aliases.append(alias);
        }
        if (!inDeclaration)
            continue;
        Frame& frame = frames.last();
        if (t.text == u"(" || t.text == u"[")
            ++frame.parens;
        else if (t.text == u")" || t.text == u"]")
            --frame.parens;
        // A value runs to the next line that starts a binding of its own, which is enough to read
        // the simple values the rules look at.
        if (ownBinding) {
            QStringList value;
            for (qsizetype v = k + 2; v < tokens.size() && tokens[v].line == tokens[k + 2].line; ++v) {
                if (tokens[v].text == u"{" || tokens[v].text == u"}" || tokens[v].text == u";")
                    break;
                value.append(tokens[v].text);
            }
            scan.objects[frame.declaration].bindings.insert(t.text, value);
        }
    }
    return scan;
}

inline QList<ObjectDeclaration> objectDeclarations(const QString& source) { return scanFile(source).objects; }

// Whether a textFormat value is plain text (`Text.PlainText`, `TextEdit.PlainText`, …).
inline bool isPlainTextFormat(const QStringList& value)
{
    return value.size() == 3 && value[1] == u"." && value[2] == u"PlainText";
}

inline bool isStringLiteral(const QStringList& value)
{
    return value.size() == 1 && (value.front().startsWith(u'"') || value.front().startsWith(u'\''));
}

// What a styled control showing its text through a guessing label is told.
inline QString styledLabelAdvice(const StyledLabel& label)
{
    if (!label.replacement)
        return QStringLiteral(" through the label of the control that shows it, which would show markup: "
                              "give a literal");
    return QStringLiteral(" through the style's label, which would show markup: give a literal or a ")
           + QString::fromUtf16(label.replacement) + QStringLiteral(" of its own");
}

// The broken rules of one file, as "<path>:<line>: <what>", in the file's order. `markupAllowed`
// says whether the file builds its markup itself and may show it as such.
inline QStringList violations(const QString& path, const QString& source, bool markupAllowed)
{
    QList<std::pair<int, QString>> found;
    const auto report = [&found, &path](int line, const QString& what) {
        found.append(
            {line, path + QStringLiteral(":") + QString::number(line) + QStringLiteral(": ") + what});
    };
    const FileScan scan = scanFile(source);
    QHash<QString, const ObjectDeclaration*> byId;
    for (const ObjectDeclaration& object : scan.objects) {
        const auto id = object.bindings.constFind(QStringLiteral("id"));
        if (id != object.bindings.constEnd() && id->size() == 1)
            byId.insert(id->front(), &object);
    }
    const auto replaced = [](const ObjectDeclaration& object, const StyledLabel& label) {
        return label.replacement && object.bindings.contains(QString::fromUtf16(label.replacement));
    };
    for (const ObjectDeclaration& object : scan.objects) {
        const auto format = object.bindings.constFind(QStringLiteral("textFormat"));
        if (isTextItemType(object.type) && format == object.bindings.constEnd()) {
            report(object.line,
                   object.type + QStringLiteral(" without a textFormat: it would show markup in its text"));
            continue;
        }
        if (const StyledLabel* label = styledLabelOf(object.type)) {
            const auto shown = object.bindings.constFind(QString::fromUtf16(label->property));
            if (shown != object.bindings.constEnd() && !isStringLiteral(*shown) && !replaced(object, *label))
                report(object.line, object.type + QStringLiteral(" shows its ")
                                        + QString::fromUtf16(label->property) + styledLabelAdvice(*label));
        }
        if (format != object.bindings.constEnd() && !isPlainTextFormat(*format) && !markupAllowed)
            report(object.line,
                   object.type + QStringLiteral(" shows ") + format->join(QString())
                       + QStringLiteral(" in a file that does not build and escape its own markup"));
    }
    // An alias hands the styled control's text to whoever uses the file, where no rule sees it.
    for (const AliasDeclaration& alias : scan.aliases) {
        const ObjectDeclaration* object = byId.value(alias.target);
        const StyledLabel* label = object ? styledLabelOf(object->type) : nullptr;
        if (label && alias.property == QStringView(label->property) && !replaced(*object, *label))
            report(alias.line, QStringLiteral("an alias of ") + object->type + QStringLiteral(" ")
                                   + alias.target + QStringLiteral(" shows its ") + alias.property
                                   + styledLabelAdvice(*label));
    }
    for (const int line : scan.formatsOutOfSight)
        report(line, QStringLiteral("textFormat named outside an item's own binding: a format set in script, "
                                    "through Binding or PropertyChanges, or through an alias is out of the "
                                    "check's sight"));
    for (const int line : scan.objectsFromText)
        report(line, QStringLiteral("Qt.createQmlObject makes views from text that the check cannot read: "
                                    "write the view in a file"));
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    for (const auto& entry : found)
        out << entry.second;
    return out;
}

// The view files that build their markup themselves, every outside character escaped, and why.
inline const QHash<QString, QString>& markupFiles()
{
    static const QHash<QString, QString> files{
        {QStringLiteral("app/qml/RoomInlineTextPiece.qml"),
         QStringLiteral("rich text of roomInlineRuns, built in C++ with every character escaped")},
        {QStringLiteral("app/qml/MarkdownLiteTextBlock.qml"),
         QStringLiteral("rich text of MarkdownLiteModel, built in C++ with every character escaped")},
        {QStringLiteral("app/qml/MarkdownLiteTableCell.qml"),
         QStringLiteral("rich text of MarkdownLiteModel, built in C++ with every character escaped")},
        {QStringLiteral("app/qml/RoomFileCard.qml"),
         QStringLiteral("the status line's colour around texts it escapes itself")},
    };
    return files;
}

// The broken rules of every QML file under the folders `roots` of the tree at `sourceDir`.
inline QStringList treeViolations(const QString& sourceDir, const QStringList& roots,
                                  int* filesSeen = nullptr)
{
    QStringList out;
    QStringList paths;
    for (const QString& root : roots) {
        QDirIterator it(sourceDir + QStringLiteral("/") + root, {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << QDir(sourceDir).relativeFilePath(it.next());
    }
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        QFile file(sourceDir + QStringLiteral("/") + path);
        if (!file.open(QIODevice::ReadOnly)) {
            out << path + QStringLiteral(": cannot be read");
            continue;
        }
        out << violations(path, QString::fromUtf8(file.readAll()), markupFiles().contains(path));
    }
    if (filesSeen)
        *filesSeen = int(paths.size());
    return out;
}

} // namespace qmltext
