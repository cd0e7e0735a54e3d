-- Location nuke: deletes what is tracked at one place: the rows at its
-- inventory id, the containers kept there with everything in them, and the
-- commodities stored under its name. Components mounted on ships stay.
-- :location_key  the place (location.location_key)
-- :geid          one character, or null for every character
DELETE FROM inventory
 WHERE StorageID IN (SELECT StorageID FROM storage
                      WHERE LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
                        AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid))
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);

DELETE FROM component
 WHERE StorageID IN (SELECT StorageID FROM storage
                      WHERE LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
                        AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid))
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);

DELETE FROM storage
 WHERE LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);

DELETE FROM inventory
 WHERE LocationID = (SELECT inventory_id FROM location WHERE location_key = :location_key)
   AND StorageID IS NULL
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);

DELETE FROM component
 WHERE LocationID = (SELECT inventory_id FROM location WHERE location_key = :location_key)
   AND StorageID IS NULL
   AND SUBSTR(COALESCE(LocationName, ''), 1, 13) <> '[_M_O_U_N_T_]'
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);

DELETE FROM commodity
 WHERE LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid);
