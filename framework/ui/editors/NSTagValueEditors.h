#pragma once

// One small editor window per value representation. The members differ only in their traits:
// the value control (one line or several), whether they keep the element's character set,
// the characters kept while typing, the check on OK, the help text and its fold height. The
// caller hands over the value before the window loads (setStringValue), runs it modally and,
// after 1, reads stringValue: the typed text for the editors without a character set, the
// text encoded in the kept character set for the others.

#include "core/CStringA.h"
#include "ui/editors/NSTagEditorWindow.h"

#include <optional>
#include <string>

class QLineEdit;
class QPlainTextEdit;

struct TagEditorTraits
{
    enum class Check
    {
        None,
        NotOnlySpaces, // AE
        Age,           // AS
        Date,          // DA
        Time,          // TM
    };
    const char* vr;
    bool bCharacterSet; // keeps the element's character set and answers encoded text
    bool bMultiLine;
    // The characters kept while typing; null keeps everything.
    const char16_t* allowed;
    bool bDropBackslash; // keeps everything but the backslash
    Check check;
    int nFoldHeight; // 0: a Help button and the help window instead of the help area
    const char* help;
};

class NSTagValueEditor : public NSTagEditorWindow
{
public:
    // The value as 8-bit text in its character set, that character set and the description.
    void setStringValue(const CStringA& value, const CStringA& codePage, const CStringA& description);
    // The text typed, as UTF-8; a date or time in the standard form (YYYYMMDD, HHMMSS.FFFFFF)
    // whichever accepted form was typed.
    std::string stringValue() const;
    // The standard form of a date (YYYYMMDD, YYYY.MM.DD, YYYY-MM-DD, YYYY/MM/DD) or a time (HH,
    // HHMM, HHMMSS[.F...], H:MM, H:MM:SS[.F...]); nothing when it is none or not a real date or
    // time. An empty text stays empty.
    static std::optional<QString> StandardDate(const QString& text);
    static std::optional<QString> StandardTime(const QString& text);

    const TagEditorTraits& traits() const { return m_traits; }
    // The member's filter applied to a text (what typing leaves in the field).
    QString filtered(const QString& text) const;
    // The help text of a VR's editor; "" for a VR without one.
    static const char* helpTextOfVR(const char* vr);

    QLineEdit* textFieldValue = nullptr;     // one-line members
    QPlainTextEdit* textViewValue = nullptr; // multi-line members

protected:
    NSTagValueEditor(std::string layoutName, const TagEditorTraits& traits);

    void buildValue(QGroupBox& box, QVBoxLayout& layout) override;
    void windowDidLoad() override;
    bool acceptValue() override;
    // The member's own check of the form (dates, times, ages, AE of spaces).
    bool acceptForm();
    void controlTextDidChange();
    QString currentText() const;

    QString theValue;
    CStringA theCodePage;

private:
    const TagEditorTraits& m_traits;
};

// The members that keep the element's character set.
class NSTagTextEditor : public NSTagValueEditor
{
public:
    // The text encoded in the element's character set.
    CStringA stringValue() const;

protected:
    using NSTagValueEditor::NSTagValueEditor;
    // Text the character set cannot hold is refused, so no value is ever stored empty in its place.
    bool acceptValue() override;
};

// One line, no character set.
class NSTagAE : public NSTagValueEditor
{
public:
    NSTagAE();
};
class NSTagAS : public NSTagValueEditor
{
public:
    NSTagAS();
};
class NSTagCS : public NSTagValueEditor
{
public:
    NSTagCS();
};
class NSTagDA : public NSTagValueEditor
{
public:
    NSTagDA();
};
class NSTagDS : public NSTagValueEditor
{
public:
    NSTagDS();
};
class NSTagDT : public NSTagValueEditor
{
public:
    NSTagDT();
};
class NSTagFD : public NSTagValueEditor
{
public:
    NSTagFD();
};
class NSTagFL : public NSTagValueEditor
{
public:
    NSTagFL();
};
class NSTagIS : public NSTagValueEditor
{
public:
    NSTagIS();
};
class NSTagSL : public NSTagValueEditor
{
public:
    NSTagSL();
};
class NSTagSS : public NSTagValueEditor
{
public:
    NSTagSS();
};
class NSTagTM : public NSTagValueEditor
{
public:
    NSTagTM();
};
class NSTagUI : public NSTagValueEditor
{
public:
    NSTagUI();
};
class NSTagUL : public NSTagValueEditor
{
public:
    NSTagUL();
};
class NSTagUS : public NSTagValueEditor
{
public:
    NSTagUS();
};
// One line, in the element's character set.
class NSTagLO : public NSTagTextEditor
{
public:
    NSTagLO();
};
class NSTagSH : public NSTagTextEditor
{
public:
    NSTagSH();
};
class NSTagPNSmall : public NSTagTextEditor
{
public:
    NSTagPNSmall();
};
// Several lines, in the element's character set.
class NSTagLT : public NSTagTextEditor
{
public:
    NSTagLT();
};
class NSTagST : public NSTagTextEditor
{
public:
    NSTagST();
};
class NSTagUC : public NSTagTextEditor
{
public:
    NSTagUC();
};
class NSTagUR : public NSTagTextEditor
{
public:
    NSTagUR();
};
class NSTagUT : public NSTagTextEditor
{
public:
    NSTagUT();
};
