#pragma once

// Three choosers that pick a value from a fixed list instead of typing it: the transfer
// syntax, the modality and the patient's sex. Each has one combo box, a text that explains
// the choice, OK and Cancel. The caller sets the pre-selection before the window loads and
// reads selection (-1 for none) after 1.

#include "PlatformWindowController.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

class NSTagChooser : public PlatformWindowController
{
public:
    void setSelection(long long selection);
    long long selection() const;

    QComboBox* comboBox = nullptr;
    QLabel* textFieldDescription = nullptr;

protected:
    NSTagChooser(std::string layoutName, QString title);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Fills the combo box.
    virtual void fill() = 0;
    // The explanation of the selected item (selection is the combo's index).
    virtual QString explanation(long long selection) const = 0;
    void onComboSelectionChanged();

    long long nSelection = 0;

private:
    QString m_title;
};

// The transfer syntaxes of the syntax table that the image can be written in.
class NSTagTransferSyntax : public NSTagChooser
{
public:
    NSTagTransferSyntax();

    // Set before the window loads.
    bool bSupportRLE = true;
    bool bSupportLossless = true;
    // Whether the data at hand can be written in a syntax (its UID); unset offers every row.
    std::function<bool(const char*)> canWrite;

    // The row of the syntax table to pre-select (setSelection) and the UID chosen.
    std::optional<std::string> getTransferSyntax() const;
    // The rows offered (indexes into the syntax table).
    const std::vector<int>& offeredRows() const { return m_vOffered; }
    // The selected row of the syntax table, -1 for none.
    long long selectedRow() const;

protected:
    void fill() override;
    void windowDidLoad() override;
    QString explanation(long long selection) const override;

private:
    std::vector<int> m_vOffered;
};

// The modality codes of the modality table; an item's index is its row.
class NSTagModality : public NSTagChooser
{
public:
    NSTagModality();

protected:
    void fill() override;
    QString explanation(long long selection) const override;
};

// 0 not defined, 1 male, 2 female, 3 other.
class NSTagSex : public NSTagChooser
{
public:
    NSTagSex();

protected:
    void fill() override;
    QString explanation(long long selection) const override;
};
