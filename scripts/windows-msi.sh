#!/usr/bin/env bash
# Makes the Windows installer from the unpacked zip's folder with wixl (msitools):
#   scripts/windows-msi.sh STAGE VERSION OUT.msi
# STAGE holds the programs, proj.db, README.txt, LICENSE.txt, licenses/ and sample/ as the zip does.
set -euo pipefail
stage=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One component for the licences, whose files differ with the libraries' versions.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  echo '<DirectoryRef Id="LICENSEDIR">'
  echo '<Component Id="Licenses" Guid="0deb82da-6e4f-4820-ad3f-0e1eb301c7e3">'
  echo '<RegistryValue Root="HKCU" Key="Software\Karvelo\Installer" Name="Licenses"'
  echo '               Type="integer" Value="1" KeyPath="yes"/>'
  n=0
  for file in "$stage"/licenses/*; do
    n=$((n + 1))
    name=$(basename "$file")
    echo "<File Id=\"license$n\" Name=\"$name\" Source=\"stage/licenses/$name\"/>"
  done
  echo '<RemoveFolder Id="RemoveLicenseDir" On="uninstall"/>'
  echo '</Component></DirectoryRef>'
  echo '<ComponentGroup Id="Licenses"><ComponentRef Id="Licenses"/></ComponentGroup>'
  echo '</Fragment></Wix>'
} >"$work/licenses.wxs"

# wixl takes sources relative to the folder it runs in.
ln -s "$(cd "$stage" && pwd)" "$work/stage"
cp "$here/src/app/win32/karvelo.ico" "$here/packaging/windows/karvelo.wxs" "$work/"
out=$(realpath -m "$out")
(cd "$work" && wixl -a x64 -D Version="$version" -o "$out.part" karvelo.wxs licenses.wxs)
mv "$out.part" "$out"
