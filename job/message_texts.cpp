#include "message_texts.h"

namespace {

struct Text {
    int id;
    const char* text;
};

constexpr Text Texts[] = {
    {TextFilterMidiAndArchives,
     "MIDIファイル(*.MID;*.LZH)|*.MID;*.LZH|SMFファイル(*.MID)|*.MID|書庫ファイル(*.LZH)|*.LZH|"},
    {TextFilterPrograms, "実行ファイル(*.EXE)|*.EXE|"},
    {TextFilterMidi, "SMFファイル(*.MID)|*.MID|"},
    {TextTitle, "Velkor v1.10 for Win32"},
    {TextOverwriteQuestion, "ファイル %s は存在します。上書きしますか？"},
    {TextStatistics,
     "変換が正常に終了しました。\n %ld/%ldBytes=%ld％、%ldBytesコンパクトになりました。"},
    {TextPlayerMissing, "プレイヤーが見つかりません。設定を確認してください。"},
    {TextCaption, "Velkor"},
    {TextSourceMissing, "MIDファイルが見つかりません"},
    {TextConversionFailed, "変換に失敗しました"},
    {TextPageEngine, "エンジン"},
    {TextOptionsCaption, "オプション"},
    {TextPageFile, "ファイル"},
    {TextBadFileName, "ファイル名 %s が正しくありません。"},
    {TextConfigUnreadable, "コンフィグファイル %s が読めません。"},
    {TextSourceUnreadable, "MIDファイル %s が読めません。"},
    {TextNotSmf, "MIDファイル %s が正しくありません。"},
    {TextFileError, "ファイルエラー %s "},
    {TextUnlhaMissing, "unlha32.dllが見つかりません"},
    {TextMakerPage, "https://velkor.example/"},
    {TextProductPage, "https://velkor.example/velkor/"},
    {TextUpdatePage, "https://velkor.example/sp.cgi?pid=velkor&ver=110"},
    {TextNoFixedOutput,
     "出力ファイルが設定されていません。オプションで出力ファイルを指定してください。"},
    {TextFileBusy, "ファイル %s は他の変換が使っています。"},
    {TextFileChanged, "ファイル %s は変換の間に変更されました。"},
};

}  // namespace

const char* MessageText(int id)
{
    for (const Text& text : Texts) {
        if (text.id == id) return text.text;
    }
    return "";
}
