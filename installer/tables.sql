# What wixl cannot say, applied to its package by scripts/package, one query
# a line.
# An extract-image handler only where the extension names a ProgID.
UPDATE `Component` SET `Condition` = 'ZIP_PROGID' WHERE `Component` = 'zip_extract_image'
UPDATE `Component` SET `Condition` = 'CBZ_PROGID' WHERE `Component` = 'cbz_extract_image'
UPDATE `Component` SET `Condition` = 'ZIP_PROGID' WHERE `Component` = 'zip_comic_extract_image'
# The two .zip features write the same keys: comic covers, when asked for, win.
CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)
INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) VALUES ('zip_thumbnails', 0, 'ADDLOCAL >< "zip_comic_covers" OR ADDLOCAL = "ALL"')
# Explorer is told once the keys are written, and once they are removed
# (while the DLL is still there), by the DLL's notify_shell: type 1105 is a
# DLL function in an installed file, deferred, its result not looked at.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_installed', 1105, 'quessel.dll', 'notify_shell')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_removed', 1105, 'quessel.dll', 'notify_shell')
