#pragma once
// Four small parameter dialogs. MCDlgAmount (347) previews the edge enhancement by an amount;
// the others make no preview: MCDlgDiscolorationFactors (334) asks the red, green and blue
// weights of the discoloration and keeps them in "Settings", MCDlgFactor (355) the factor of the
// custom level window from the selection, MCDlgFeather (253) the radius of the selection's
// feathering.

#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>

namespace tavren::processing {

class MCDlgAmount : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgAmount(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;

    std::int32_t m_nAmount = 50;
    QString m_strCaption;
    std::int32_t m_nMaxAmount = 100;

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    MCParameterTrio m_amount;
};

class MCDlgDiscolorationFactors : public MCDlgParameters {
    Q_OBJECT
public:
    explicit MCDlgDiscolorationFactors(QWidget* parent = nullptr);

    bool ReadControls() override;
    void ShowValues() override;

    // The factors as typed: red, green, blue.
    std::array<QString, 3> m_strFactors;

    static constexpr const char* kDefaults[3] = {"0.299", "0.587", "0.114"};
    // A factor text read as the command reads it: a decimal number with a point from the start of
    // the text, whatever the locale; 0 when it does not start with one.
    static double FactorValue(const QString& text);
    // The factors last accepted (the defaults until one was).
    static std::array<QString, 3> StoredFactors();

public slots:
    void OnLoadDefaults();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::array<QLineEdit*, 3> m_boxes{};
};

class MCDlgFactor : public MCDlgParameters {
    Q_OBJECT
public:
    explicit MCDlgFactor(QWidget* parent = nullptr);

    bool ReadControls() override;
    void ShowValues() override;

    double m_dFactor = 1.0;

protected:
    void OnInitDialog() override;
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    MCParameterTrio m_factor;
};

class MCDlgFeather : public MCDlgParameters {
    Q_OBJECT
public:
    explicit MCDlgFeather(QWidget* parent = nullptr);

    bool ReadControls() override;
    void ShowValues() override;

    std::int32_t m_nRadius = 10;

protected:
    void OnInitDialog() override;
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    MCParameterTrio m_radius;
};

}  // namespace tavren::processing
