# What wixl cannot say, applied to its package by scripts/package, one query
# a line.
#
# Upgrades. (scripts/package makes the upgrade row match this version too,
# so that a rebuild of the installed version replaces it.) The old version
# is removed inside the transaction, after this one's files and keys are in
# place (InstallExecute runs the script so far), so that a failure rolls
# back to the old version whole; the component GUIDs are stable, so the
# removal leaves what both versions share. This product is registered and
# published after that removal: Wine's removal of the old product deletes
# the whole UpgradeCode key, this product's entry in it too.
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('InstallExecute', 5900)
UPDATE `InstallExecuteSequence` SET `Sequence` = 5950 WHERE `Action` = 'RemoveExistingProducts'
# ZIP_COVERS reaches the elevated part of a machine install.
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;ZIP_COVERS' WHERE `Property` = 'SecureCustomProperties'
#
# Installed apps: the readme as the help link, the licence as the "about"
# link, and the folder.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('set_help_link', 51, 'ARPHELPLINK', '[INSTALLDIR]README.md')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('set_about_link', 51, 'ARPURLINFOABOUT', '[INSTALLDIR]LICENSE.txt')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('set_install_location', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('set_help_link', 1010)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('set_about_link', 1011)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('set_install_location', 1012)
#
# Which class .zip is shown by: ZIP_COVERS=1 the comic class, 0 the archive
# class, unset what the installed product recorded.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('zip_covers_recorded', 51, 'ZIP_COVERS', '1')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('zip_covers_chosen', 51, 'ZIP_CLASS', '[COMIC_CLASS]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('zip_covers_recorded', 'NOT ZIP_COVERS AND RECORDED_ZIP_PROVIDER >< COMIC_CLASS', 60)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('zip_covers_chosen', 'ZIP_COVERS = "1"', 61)
#
# An extract-image handler only where the extension names a ProgID (or one
# was written, so that it can be removed).
UPDATE `Component` SET `Condition` = 'ZIP_PROGID OR RECORDED_ZIP_EXTRACT_IMAGE' WHERE `Component` = 'zip_extract_image'
UPDATE `Component` SET `Condition` = 'CBZ_PROGID OR RECORDED_CBZ_EXTRACT_IMAGE' WHERE `Component` = 'cbz_extract_image'
UPDATE `Component` SET `Condition` = 'EPUB_PROGID OR RECORDED_EPUB_EXTRACT_IMAGE' WHERE `Component` = 'epub_extract_image'
UPDATE `Component` SET `Condition` = 'CBR_PROGID OR RECORDED_CBR_EXTRACT_IMAGE' WHERE `Component` = 'cbr_extract_image'
UPDATE `Component` SET `Condition` = 'CB7_PROGID OR RECORDED_CB7_EXTRACT_IMAGE' WHERE `Component` = 'cb7_extract_image'
UPDATE `Component` SET `Condition` = 'CBT_PROGID OR RECORDED_CBT_EXTRACT_IMAGE' WHERE `Component` = 'cbt_extract_image'
UPDATE `Component` SET `Condition` = 'RAR_PROGID OR RECORDED_RAR_EXTRACT_IMAGE' WHERE `Component` = 'rar_extract_image'
UPDATE `Component` SET `Condition` = 'SEVEN_Z_PROGID OR RECORDED_SEVEN_Z_EXTRACT_IMAGE' WHERE `Component` = '_7z_extract_image'
UPDATE `Component` SET `Condition` = 'TAR_PROGID OR RECORDED_TAR_EXTRACT_IMAGE' WHERE `Component` = 'tar_extract_image'
#
# The handler values. Each handler component adds an entry to what the
# actions below write (when it is installed or reinstalled) and remove
# (where its record says it wrote, when it is removed or rewritten); a
# removal takes a value only while it names one of our classes. A component
# another product still holds (the other version, during an upgrade) is
# neither removed nor rewritten.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_zip_provider', 51, 'write_handlers', '[write_handlers]|.zip\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[ZIP_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_zip_extract_image', 51, 'write_handlers', '[write_handlers]|[ZIP_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[ZIP_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbz_provider', 51, 'write_handlers', '[write_handlers]|.cbz\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbz_extract_image', 51, 'write_handlers', '[write_handlers]|[CBZ_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_epub_provider', 51, 'write_handlers', '[write_handlers]|.epub\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[BOOK_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_epub_extract_image', 51, 'write_handlers', '[write_handlers]|[EPUB_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[BOOK_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbr_provider', 51, 'write_handlers', '[write_handlers]|.cbr\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbr_extract_image', 51, 'write_handlers', '[write_handlers]|[CBR_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cb7_provider', 51, 'write_handlers', '[write_handlers]|.cb7\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cb7_extract_image', 51, 'write_handlers', '[write_handlers]|[CB7_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbt_provider', 51, 'write_handlers', '[write_handlers]|.cbt\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_cbt_extract_image', 51, 'write_handlers', '[write_handlers]|[CBT_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[COMIC_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_rar_provider', 51, 'write_handlers', '[write_handlers]|.rar\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_rar_extract_image', 51, 'write_handlers', '[write_handlers]|[RAR_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write__7z_provider', 51, 'write_handlers', '[write_handlers]|.7z\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write__7z_extract_image', 51, 'write_handlers', '[write_handlers]|[SEVEN_Z_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_tar_provider', 51, 'write_handlers', '[write_handlers]|.tar\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_tar_extract_image', 51, 'write_handlers', '[write_handlers]|[TAR_PROGID]\ShellEx\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}=[ARCHIVE_CLASS]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_zip_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_ZIP_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_zip_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_ZIP_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbz_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBZ_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbz_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBZ_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_epub_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_EPUB_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_epub_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_EPUB_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbr_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBR_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbr_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBR_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cb7_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CB7_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cb7_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CB7_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbt_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBT_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_cbt_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_CBT_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_rar_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_RAR_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_rar_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_RAR_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove__7z_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_SEVEN_Z_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove__7z_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_SEVEN_Z_EXTRACT_IMAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_tar_provider', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_TAR_PROVIDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_tar_extract_image', 51, 'remove_handlers', '[remove_handlers]|[RECORDED_TAR_EXTRACT_IMAGE]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_zip_provider', '$zip_provider = 3', 1420)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_zip_extract_image', '$zip_extract_image = 3 AND ZIP_PROGID', 1421)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbz_provider', '$cbz_provider = 3', 1422)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbz_extract_image', '$cbz_extract_image = 3 AND CBZ_PROGID', 1423)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_epub_provider', '$epub_provider = 3', 1424)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_epub_extract_image', '$epub_extract_image = 3 AND EPUB_PROGID', 1425)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbr_provider', '$cbr_provider = 3', 1426)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbr_extract_image', '$cbr_extract_image = 3 AND CBR_PROGID', 1427)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cb7_provider', '$cb7_provider = 3', 1428)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cb7_extract_image', '$cb7_extract_image = 3 AND CB7_PROGID', 1429)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbt_provider', '$cbt_provider = 3', 1430)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_cbt_extract_image', '$cbt_extract_image = 3 AND CBT_PROGID', 1431)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_rar_provider', '$rar_provider = 3', 1432)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_rar_extract_image', '$rar_extract_image = 3 AND RAR_PROGID', 1433)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write__7z_provider', '$_7z_provider = 3', 1434)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write__7z_extract_image', '$_7z_extract_image = 3 AND SEVEN_Z_PROGID', 1435)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_tar_provider', '$tar_provider = 3', 1436)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_tar_extract_image', '$tar_extract_image = 3 AND TAR_PROGID', 1437)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_zip_provider', 'RECORDED_ZIP_PROVIDER AND ($zip_provider = 2 OR $zip_provider = 3)', 1440)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_zip_extract_image', 'RECORDED_ZIP_EXTRACT_IMAGE AND ($zip_extract_image = 2 OR $zip_extract_image = 3)', 1441)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbz_provider', 'RECORDED_CBZ_PROVIDER AND ($cbz_provider = 2 OR $cbz_provider = 3)', 1442)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbz_extract_image', 'RECORDED_CBZ_EXTRACT_IMAGE AND ($cbz_extract_image = 2 OR $cbz_extract_image = 3)', 1443)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_epub_provider', 'RECORDED_EPUB_PROVIDER AND ($epub_provider = 2 OR $epub_provider = 3)', 1444)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_epub_extract_image', 'RECORDED_EPUB_EXTRACT_IMAGE AND ($epub_extract_image = 2 OR $epub_extract_image = 3)', 1445)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbr_provider', 'RECORDED_CBR_PROVIDER AND ($cbr_provider = 2 OR $cbr_provider = 3)', 1446)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbr_extract_image', 'RECORDED_CBR_EXTRACT_IMAGE AND ($cbr_extract_image = 2 OR $cbr_extract_image = 3)', 1447)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cb7_provider', 'RECORDED_CB7_PROVIDER AND ($cb7_provider = 2 OR $cb7_provider = 3)', 1448)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cb7_extract_image', 'RECORDED_CB7_EXTRACT_IMAGE AND ($cb7_extract_image = 2 OR $cb7_extract_image = 3)', 1449)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbt_provider', 'RECORDED_CBT_PROVIDER AND ($cbt_provider = 2 OR $cbt_provider = 3)', 1450)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_cbt_extract_image', 'RECORDED_CBT_EXTRACT_IMAGE AND ($cbt_extract_image = 2 OR $cbt_extract_image = 3)', 1451)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_rar_provider', 'RECORDED_RAR_PROVIDER AND ($rar_provider = 2 OR $rar_provider = 3)', 1452)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_rar_extract_image', 'RECORDED_RAR_EXTRACT_IMAGE AND ($rar_extract_image = 2 OR $rar_extract_image = 3)', 1453)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove__7z_provider', 'RECORDED_SEVEN_Z_PROVIDER AND ($_7z_provider = 2 OR $_7z_provider = 3)', 1454)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove__7z_extract_image', 'RECORDED_SEVEN_Z_EXTRACT_IMAGE AND ($_7z_extract_image = 2 OR $_7z_extract_image = 3)', 1455)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_tar_provider', 'RECORDED_TAR_PROVIDER AND ($tar_provider = 2 OR $tar_provider = 3)', 1456)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_tar_extract_image', 'RECORDED_TAR_EXTRACT_IMAGE AND ($tar_extract_image = 2 OR $tar_extract_image = 3)', 1457)
# Each rollback action takes the data of the action it undoes.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('unwrite_data', 51, 'unwrite_handlers', '[write_handlers]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('unremove_data', 51, 'unremove_handlers', '[remove_handlers]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('unwrite_data', 1490)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('unremove_data', 1491)
# The actions are functions of the installed DLL, deferred (17 + 1024);
# the rollback ones add 256. A removal's or a rollback's result is not
# looked at (64): it must never stop an uninstall. Old values go before the
# DLL does, new ones once it is there; Explorer is told once after each.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('unremove_handlers', 1361, 'quessel.dll', 'restore_handlers')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('remove_handlers', 1105, 'quessel.dll', 'remove_handlers')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('unwrite_handlers', 1361, 'quessel.dll', 'remove_handlers')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('write_handlers', 1041, 'quessel.dll', 'write_handlers')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_installed', 1105, 'quessel.dll', 'notify_shell')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_removed', 1105, 'quessel.dll', 'notify_shell')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('unremove_handlers', 'remove_handlers >< "|"', 2605)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('remove_handlers', 'remove_handlers >< "|"', 2610)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('notify_shell_removed', 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE', 2620)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('unwrite_handlers', 'write_handlers >< "|"', 5005)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('write_handlers', 'write_handlers >< "|"', 5010)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('notify_shell_installed', 'NOT REMOVE~="ALL"', 5020)
