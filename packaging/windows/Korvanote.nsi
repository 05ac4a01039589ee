; Korvanote's per-user installer for 64-bit Windows. The program goes into the
; user's own programs folder, where the settings file beside it can be
; written without administrator rights.
;   makensis -DVERSION=2.5.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> Korvanote.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvanote"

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
VIAddVersionKey /LANG=1036 "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\Korvanote.exe"
  File "${STAGE}\korvanote-cli.exe"
  File "${STAGE}\Aide Korvanote v250.chm"
  File "${STAGE}\LISEZMOI.txt"
  WriteUninstaller "$INSTDIR\Desinstaller.exe"
  CreateShortcut "$SMPROGRAMS\Korvanote.lnk" "$INSTDIR\Korvanote.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvanote ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Korvanote.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Desinstaller.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Desinstaller.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Korvanote.lnk"
  Delete "$INSTDIR\Korvanote.exe"
  Delete "$INSTDIR\korvanote-cli.exe"
  Delete "$INSTDIR\Aide Korvanote v250.chm"
  Delete "$INSTDIR\LISEZMOI.txt"
  ; The settings file lives beside the program and goes with it.
  Delete "$INSTDIR\Korvanote.ini"
  Delete "$INSTDIR\Desinstaller.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
