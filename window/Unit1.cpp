#include "Unit1.h"

#include "ui_Unit1.h"

#include "Cipher.h"
#include "Wintop.h"

TForm1* Form1 = nullptr;
bool StayOnTop = false;

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(ui->Button1); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(ui->Button2); });
    connect(ui->Button3, &QPushButton::clicked, this, [this] { Button3Click(ui->Button3); });
    FormCreate(this);
}

TForm1::~TForm1()
{
    FormDestroy(this);
}

void TForm1::FormCreate(QObject* /*Sender*/)
{
    StayOnTop = false;
    LoadSettings();
    ui->Memo1->clear();
    Cipher::WorkText.Clear();
    Cipher::KeyText.Clear();
    ui->MDP->clear();
}

void TForm1::FormShow(QObject* /*Sender*/)
{
    SetStayOnTop(this, StayOnTop);
}

void TForm1::FormResize(QObject* /*Sender*/)
{
    ui->Memo1->viewport()->update();
}

void TForm1::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers Shift)
{
    const bool plain = !(Shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    if (Key == Qt::Key_F1 && plain)
        ShowHelp();
    if (Key == Qt::Key_F12 && plain) {
        StayOnTop = !StayOnTop;
        SetStayOnTop(this, StayOnTop);
    }
}

void TForm1::Button1Click(QObject* /*Sender*/)
{
}

void TForm1::Button2Click(QObject* /*Sender*/)
{
}

void TForm1::Button3Click(QObject* /*Sender*/)
{
    close();
}

void TForm1::FormDestroy(QObject* /*Sender*/)
{
    SaveSettings();
}
