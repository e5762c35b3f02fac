; Velinde's installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Velinde, with a Start-menu shortcut whose working
; folder is the user's data folder %APPDATA%\Velinde. The uninstaller removes
; the program and the shortcut, never the data folder. /S runs it silently.
; makensis -DVERSION=... -DSOURCE=<the portable folder> -DOUTFILE=... installer.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Velinde"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velinde"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Velinde"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Velinde installer"
VIAddVersionKey "CompanyName" "the Velinde developers"
VIAddVersionKey "LegalCopyright" "the Velinde developers"
Icon "${SOURCE}\logo.ico"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velinde"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Velinde"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$APPDATA\Velinde"
  ; The working folder of the shortcut is where the program keeps datas\,
  ; standby\, its style sheet and its icon.
  SetOutPath "$APPDATA\Velinde"
  CreateShortcut "$SMPROGRAMS\Velinde.lnk" "$INSTDIR\velinde.exe" "--example-workbook" "$INSTDIR\velinde.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velinde"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the Velinde developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velinde.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Velinde.lnk"
  ; What the installer laid out, by name: a folder the user chose may hold
  ; more. The notes in %APPDATA%\Velinde stay.
  Delete "$INSTDIR\velinde.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\logo.ico"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\models"
  RMDir /r "$INSTDIR\qss"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
