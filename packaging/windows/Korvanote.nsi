; Korvanote's per-user installer for 64-bit Windows. The program goes into the
; user's own programs folder, where the settings file beside it can be
; written without administrator rights, and that folder into the user's PATH,
; so that korvanote-cli answers in any new command prompt.
;   makensis -DVERSION=2.5.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> Korvanote.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvanote"
!define ENVIRONMENT_KEY "Environment"
!define HOLDER "Les développeurs de Korvanote"

Name "Korvanote ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Korvanote"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "Korvanote"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de Korvanote"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1036 "LegalCopyright" "© 2026 ${HOLDER}, licence MIT"

; The licence as the packages ship it: UTF-8 with a byte-order mark and CR LF
; line breaks, which the licence page reads as such.
LicenseData "${STAGE}\LICENSE.txt"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; PATH as the user's environment holds it: one string, ";" between folders.
; A value longer than an installer string (NSIS_MAX_STRLEN) can't be read
; whole, and is never written back cut short: it is left as it is.

; Tells running programs (Explorer, hence new command prompts) that the
; environment changed.
!macro AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

; Sets $R0 to 1 when the user's environment has a PATH, to 0 when not.
Function PathValueExists
  StrCpy $R1 0
  ${Do}
    EnumRegValue $R2 HKCU "${ENVIRONMENT_KEY}" $R1
    ${If} $R2 == ""
      StrCpy $R0 0
      ${Break}
    ${EndIf}
    ${If} $R2 == "Path"
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}
FunctionEnd

; Appends the installation folder, after a ";" of its own, so that taking it
; away gives back the value as it was. Notes that it did, for the
; uninstaller.
Function AddToPath
  Call PathValueExists
  ClearErrors
  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
  ${AndIf} $R0 == 1
    DetailPrint "PATH est trop long pour être lu : $INSTDIR n'y est pas ajouté."
    Return
  ${EndIf}
  ; Already there: an earlier installation, or the user's own doing.
  StrCpy $R1 ";$0;"
  StrLen $R2 ";$INSTDIR;"
  StrCpy $R3 0
  ${Do}
    StrCpy $R4 $R1 $R2 $R3
    ${If} $R4 == ""
      ${Break}
    ${EndIf}
    ${If} $R4 == ";$INSTDIR;"
      Return
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ${If} $R0 == 0
    StrCpy $1 "$INSTDIR"
  ${Else}
    StrCpy $1 "$0;$INSTDIR"
  ${EndIf}
  ; Longer than a string holds: cut short by StrCpy.
  StrLen $R1 $1
  IntOp $R2 ${NSIS_MAX_STRLEN} - 1
  ${If} $R1 >= $R2
    DetailPrint "PATH est trop long : $INSTDIR n'y est pas ajouté."
    Return
  ${EndIf}
  WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AjouteAuPath" 1
  !insertmacro AnnounceEnvironment
FunctionEnd

; Takes out of PATH every folder equal to the installation folder (as
; Windows compares them: letter case aside, a trailing backslash aside), and
; nothing else: empty entries and the order stay. A PATH left empty goes.
Function un.RemoveFromPath
  ClearErrors
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AjouteAuPath"
  ${If} $0 != 1
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $R0 $INSTDIR
  StrCpy $R1 $R0 1 -1
  ${If} $R1 == "\"
    StrCpy $R0 $R0 -1
  ${EndIf}
  StrCpy $1 $0  ; what is left to read
  StrCpy $2 ""  ; the new value
  StrCpy $3 0   ; entries kept
  ${Do}
    ; The next entry, up to a ";" or the end ($R2 tells which).
    StrCpy $R1 ""
    ${Do}
      StrCpy $R2 $1 1
      StrCpy $1 $1 "" 1
      ${If} $R2 == ";"
      ${OrIf} $R2 == ""
        ${Break}
      ${EndIf}
      StrCpy $R1 "$R1$R2"
    ${Loop}
    StrCpy $R3 $R1
    StrCpy $R4 $R3 1 -1
    ${If} $R4 == "\"
      StrCpy $R3 $R3 -1
    ${EndIf}
    ${If} $R1 == ""
    ${OrIf} $R3 != $R0
      ${If} $3 == 0
        StrCpy $2 $R1
      ${Else}
        StrCpy $2 "$2;$R1"
      ${EndIf}
      IntOp $3 $3 + 1
    ${EndIf}
  ${LoopUntil} $R2 == ""
  ${If} $2 == $0
    Return
  ${EndIf}
  ${If} $2 == ""
    DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
  ${Else}
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $2
  ${EndIf}
  !insertmacro AnnounceEnvironment
FunctionEnd

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\Korvanote.exe"
  File "${STAGE}\korvanote-cli.exe"
  File "${STAGE}\Aide Korvanote v250.chm"
  File "${STAGE}\LISEZMOI.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\Desinstaller.exe"
  CreateShortcut "$SMPROGRAMS\Korvanote.lnk" "$INSTDIR\Korvanote.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvanote ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${HOLDER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Korvanote.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Desinstaller.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Desinstaller.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call AddToPath
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.RemoveFromPath
  Delete "$SMPROGRAMS\Korvanote.lnk"
  Delete "$INSTDIR\Korvanote.exe"
  Delete "$INSTDIR\korvanote-cli.exe"
  Delete "$INSTDIR\Aide Korvanote v250.chm"
  Delete "$INSTDIR\LISEZMOI.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Desinstaller.exe"
  ; The settings file, Korvanote.ini, is the user's: it stays, and with it
  ; the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
